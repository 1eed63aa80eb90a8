// Where the running program is, and paths as the UTF-8 text the rest of the
// system carries. A path is never converted through the locale: on Windows
// that code page cannot hold most names ("C:\Users\田中" would change).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace plenovar::platform {

// The running executable's full path.
Result<std::filesystem::path> executable_path();

// Whether a rename may put another file in place of a running program's
// file. Windows refuses ("Access denied"): the file of a running program
// can be renamed, never replaced or deleted.
bool running_program_can_be_replaced();

// UTF-8 text as a path, and a path as UTF-8 text.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace plenovar::platform
