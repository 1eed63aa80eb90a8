/*
 * Converts text between UTF-8 and the UTF-16 of the wide Win32 API, and turns a Win32 error code
 * into a message. Each conversion calls the system once to learn the size and a second time to
 * fill a buffer of exactly that size.
 */
#include "platform/text/win32_text.h"

#include <windows.h>

namespace plenovar::platform {

Result<std::wstring> wide_from_utf8(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  // With no output buffer the call only returns the needed length; MB_ERR_INVALID_CHARS makes it
  // return 0 for any invalid byte sequence, and that is turned into the failure.
  int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                   static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) return fail("not UTF-8 text: " + std::string(utf8));
  // The length is passed in explicitly, so no terminator is counted and the result holds no
  // trailing NUL.
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        out.data(), size);
  return out;
}

std::string utf8_from_wide(std::wstring_view wide) {
  if (wide.empty()) return {};
  int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                   0, nullptr, nullptr);
  // A non-positive size leaves the result empty instead of throwing on a negative length.
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

std::string win32_error(std::string_view what, unsigned long code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and writes its address through `text`,
  // hence the pointer-to-pointer cast; LocalFree below releases it.
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text ? text : L"", text ? length : 0);
  if (text) ::LocalFree(text);
  // Trailing CR, LF and spaces are trimmed so that the code in parentheses follows the message on
  // the same line.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return std::string(what) + ": " + utf8_from_wide(message) + " (" + std::to_string(code) + ")";
}

}  // namespace plenovar::platform
