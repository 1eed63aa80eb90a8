// The entry names of a ZIP archive exactly as its central directory stores
// them. libzip hands names out as C strings with any NUL byte turned into a
// space, which would hide a NUL that the safe-path rule must refuse.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace plenovar::platform {

// The raw names in central-directory order; an error for a file whose end
// record or directory cannot be read.
Result<std::vector<std::string>> read_central_directory_names(int fd);
// The same for an archive held in memory.
Result<std::vector<std::string>> read_central_directory_names(std::span<const char> bytes);

}  // namespace plenovar::platform
