/*
 * Asks for the available bytes at the path, then at each parent in turn until one answers.
 */
#include "platform/fs/free_space.h"

#include <system_error>

namespace plenovar::platform {

std::optional<std::uint64_t> free_space(const std::filesystem::path& path) {
  for (auto at = path; !at.empty(); at = at.parent_path()) {
    std::error_code error;
    auto space = std::filesystem::space(at, error);
    if (!error) return space.available;
    // A root is its own parent, so the walk ends there.
    if (at == at.parent_path()) break;
  }
  return std::nullopt;
}

}  // namespace plenovar::platform
