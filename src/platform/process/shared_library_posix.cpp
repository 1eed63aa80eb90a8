/*
 * Opens the library with dlopen, binding every reference now and keeping its symbols local, then
 * finds the entry with dlsym; failures report dlerror's text (cleared before the lookup) or a
 * built message.
 */
#include "platform/process/shared_library.h"

#include <dlfcn.h>

#include <string>

namespace plenovar::platform {

Result<void*> load_library_entry(const std::filesystem::path& library, const char* entry) {
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return fail(why ? why : "cannot load " + library.string());
  }
  ::dlerror();
  void* address = ::dlsym(handle, entry);
  if (!address) {
    const char* why = ::dlerror();
    return fail(why ? why : library.string() + " has no " + entry);
  }
  return address;
}

}  // namespace plenovar::platform
