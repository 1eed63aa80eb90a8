// Loading a shared library while the program runs, and finding an entry in it.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace plenovar::platform {

// Loads the library at this path with every reference bound at once, and
// answers the address of the named entry, or the loader's description of why
// it failed. The library stays loaded for the life of the process: the
// objects it makes are used until the end.
Result<void*> load_library_entry(const std::filesystem::path& library, const char* entry);

}  // namespace plenovar::platform
