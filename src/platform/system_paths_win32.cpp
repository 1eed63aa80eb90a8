#include <windows.h>

#include "platform/env.h"
#include "platform/system_paths.h"
#include "platform/win32_text.h"

namespace plenovar::platform {

Result<std::filesystem::path> executable_path() {
  // The call cuts a long path short without saying so but for the length it
  // returns: the buffer grows until the whole path fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return fail("GetModuleFileNameW: " + win32::error_text(::GetLastError()));
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return fail("GetModuleFileNameW: path too long");
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> raw_env_var(const char* name) {
  std::wstring wide_name = win32::utf16_of(name);
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // A value that did not fit gives the size it needs, its end included.
    if (length < value.size()) {
      value.resize(length);
      return win32::utf8_of(value);
    }
    value.resize(length);
  }
}

}  // namespace plenovar::platform
