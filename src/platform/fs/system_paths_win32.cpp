#include <windows.h>

#include <cstdint>
#include <string_view>

#include "platform/fs/env.h"
#include "platform/fs/system_paths.h"
#include "platform/text/win32_text.h"

namespace plenovar::platform {

namespace {

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// UTF-16 as UTF-8, a lone surrogate in the generalized (WTF-8) form, which
// is not UTF-8: a check for UTF-8 then refuses the value rather than read a
// different text (the system's conversion would put U+FFFD there).
std::string generalized_utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t unit = static_cast<std::uint16_t>(text[i]);
    std::uint32_t next = i + 1 < text.size() ? static_cast<std::uint16_t>(text[i + 1]) : 0;
    if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
      ++i;
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

}  // namespace

Result<std::filesystem::path> executable_path() {
  // The call cuts a long path short without saying so but for the length it
  // returns: the buffer grows until the whole path fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return fail(win32_error("GetModuleFileNameW", ::GetLastError()));
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return fail("GetModuleFileNameW: path too long");
    buffer.resize(buffer.size() * 2);
  }
}

bool running_program_can_be_replaced() { return false; }

std::optional<std::string> raw_env_var(const char* name) {
  std::wstring wide_name = wide_from_utf8(name).value_or(std::wstring());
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
      return generalized_utf8(value);
    }
    value.resize(length);
  }
}

}  // namespace plenovar::platform
