// Debian has no mingw-w64 build of libdeflate: the Windows build streams
// every entry through zlib.
#include "platform/archive/whole_inflate.h"

namespace plenovar::platform {

struct WholeInflater::State {};

void WholeInflater::Free::operator()(State* state) const { delete state; }

WholeInflater::WholeInflater() = default;

WholeInflater::~WholeInflater() = default;

bool WholeInflater::inflate(std::span<const char>, std::span<char>) { return false; }

}  // namespace plenovar::platform
