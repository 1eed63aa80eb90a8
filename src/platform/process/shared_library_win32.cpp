#include "platform/process/shared_library.h"

#include <windows.h>

#include <string>

#include "platform/text/win32_text.h"

namespace plenovar::platform {

Result<void*> load_library_entry(const std::filesystem::path& library, const char* entry) {
  // The library's own dependencies are looked for beside it first, as the
  // loader on Linux follows the library's own search path.
  HMODULE module = ::LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  auto name = utf8_from_wide(library.native());
  if (!module) return fail(win32_error("cannot load " + name, ::GetLastError()));
  FARPROC address = ::GetProcAddress(module, entry);
  if (!address) return fail(name + " has no " + entry);
  return reinterpret_cast<void*>(address);
}

}  // namespace plenovar::platform
