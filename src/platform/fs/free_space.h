// The space a disk has free, asked before a large write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace plenovar::platform {

// The bytes this process may still write on the disk that holds `path`, or,
// while `path` does not exist yet, its nearest folder above that does;
// nothing when the system cannot tell.
std::optional<std::uint64_t> free_space(const std::filesystem::path& path);

}  // namespace plenovar::platform
