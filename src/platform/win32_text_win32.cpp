/*
 * Converts text between the UTF-16 that Win32 calls use and UTF-8, and turns a system error code
 * into UTF-8 message text. utf8_of encodes by hand so that a lone surrogate survives as its own
 * three-byte sequence, while utf16_of and error_text rely on MultiByteToWideChar and
 * FormatMessageW.
 */
#include "platform/win32_text.h"

#include <cstdint>

namespace plenovar::platform::win32 {

namespace {

// Writes one code point as one to four bytes, picked by its size: 0xE9 takes the two-byte branch
// and gives 0xC3 0xA9. A value from the surrogate range takes the three-byte branch, which is how
// a lone surrogate reaches the output.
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

bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string utf8_of(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t unit = static_cast<std::uint16_t>(text[i]);
    // A pair is joined only when a high surrogate is directly followed by a low one; any other
    // surrogate unit is encoded on its own.
    if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(static_cast<std::uint16_t>(text[i + 1]))) {
      std::uint32_t low = static_cast<std::uint16_t>(text[++i]);
      // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four
      // bytes.
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

std::wstring utf16_of(std::string_view text) {
  if (text.empty()) return {};
  // The first call has no output buffer and only measures the UTF-16 length; the second fills a
  // string of exactly that size.
  int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

std::string error_text(DWORD error) {
  wchar_t* buffer = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // When the system has no text for the code, the number itself becomes the message, as in "error
  // 5".
  if (length == 0 || !buffer) return "error " + std::to_string(error);
  std::wstring_view text(buffer, length);
  // Trailing line breaks, spaces and periods are trimmed before the text is converted.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
    text.remove_suffix(1);
  // The view points into the buffer the system allocated, so it is converted before LocalFree
  // releases that buffer.
  std::string out = utf8_of(text);
  ::LocalFree(buffer);
  return out;
}

}  // namespace plenovar::platform::win32
