// The rule that keeps every archive entry inside the folder it is unpacked
// into. Entry names are read as Windows paths, whatever the host.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace plenovar::platform {

// The entry's path relative to the unpack folder, or nothing when the name is
// refused: a NUL byte, a drive ("C:"), UNC or device prefix, a leading
// separator, a ".." that would climb above the top, a colon anywhere (a
// drive or a Windows stream name, "a.txt:hidden"), or a component that
// Windows takes for a device ("nul", "CON.txt", "com1 ", "lpt9.log"): the
// runtime is unpacked on Windows, whatever the host. Slash and backslash
// both separate; "." is dropped and ".." removes the component before it, so
// the result is the place the name denotes and joins safely on any host.
std::optional<std::filesystem::path> safe_entry_path(std::string_view name);

// A name that ends with a slash or a backslash names a folder.
bool is_folder_entry_name(std::string_view name);

}  // namespace plenovar::platform
