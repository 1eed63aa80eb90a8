// Text at the Win32 boundary: the system's UTF-8 to and from the UTF-16 of
// the wide API, and a failed call's description.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace plenovar::platform {

// Fails for text that is not UTF-8.
Result<std::wstring> wide_from_utf8(std::string_view utf8);
std::string utf8_from_wide(std::wstring_view wide);
// "<what>: <the system's message> (<code>)".
std::string win32_error(std::string_view what, unsigned long code);

}  // namespace plenovar::platform
