#include <libdeflate.h>

#include "platform/archive/whole_inflate.h"

namespace plenovar::platform {

struct WholeInflater::State {
  libdeflate_decompressor* decompressor;
};

void WholeInflater::Free::operator()(State* state) const {
  libdeflate_free_decompressor(state->decompressor);
  delete state;
}

WholeInflater::WholeInflater() {
  if (auto* decompressor = libdeflate_alloc_decompressor()) state_.reset(new State{decompressor});
}

WholeInflater::~WholeInflater() = default;

bool WholeInflater::inflate(std::span<const char> in, std::span<char> out) {
  if (!state_) return false;
  // With a place for the length, libdeflate tells a short stream apart
  // instead of failing it, and the length is checked here; a stream
  // longer than `out` fails as having no room.
  std::size_t consumed = 0, produced = 0;
  auto result = libdeflate_deflate_decompress_ex(state_->decompressor, in.data(), in.size(), out.data(), out.size(),
                                                 &consumed, &produced);
  return result == LIBDEFLATE_SUCCESS && produced == out.size();
}

}  // namespace plenovar::platform
