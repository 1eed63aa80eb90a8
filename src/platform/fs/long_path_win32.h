// Windows only: the form in which the files layer hands every path to the
// system.
#pragma once

#include <filesystem>
#include <string>

namespace plenovar::platform {

// The path in its "\\?\" form: a plain path stops at 260 characters
// (MAX_PATH), and the runtime's folders go deeper. The prefix also turns off
// the system's reading of the path, so the path is first made whole as the
// system would read it: absolute, "." and ".." folded, every "/" a "\". A
// path already in that form, or naming a device ("\\.\"), stays as it is.
std::wstring long_path(const std::filesystem::path& path);

}  // namespace plenovar::platform
