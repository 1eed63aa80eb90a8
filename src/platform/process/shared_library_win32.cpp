#include "platform/process/shared_library.h"

#include <windows.h>

#include <string>

#include "platform/text/win32_text.h"

namespace plenovar::platform {

Result<void*> load_library_entry(const std::filesystem::path& library, const char* entry) {
  auto name = utf8_from_wide(library.native());
  // The library by its full path; its own dependencies only from its folder
  // (the program's) and System32. The current folder and PATH, which
  // another program may fill, are never searched.
  if (!library.is_absolute()) return fail("cannot load " + name + ": not a full path");
  HMODULE module =
      ::LoadLibraryExW(library.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return fail(win32_error("cannot load " + name, ::GetLastError()));
  FARPROC address = ::GetProcAddress(module, entry);
  if (!address) return fail(name + " has no " + entry);
  return reinterpret_cast<void*>(address);
}

}  // namespace plenovar::platform
