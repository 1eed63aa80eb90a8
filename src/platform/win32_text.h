// Text between the Windows API's UTF-16 and the UTF-8 the system carries.
// For the Win32 implementation files only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace plenovar::platform::win32 {

// UTF-16 as UTF-8; a lone surrogate in the generalized (WTF-8) form, which
// is not UTF-8, so a check for UTF-8 refuses it rather than reading a
// different text.
std::string utf8_of(std::wstring_view text);

std::wstring utf16_of(std::string_view text);

// The system's description of an error code.
std::string error_text(DWORD error);

}  // namespace plenovar::platform::win32
