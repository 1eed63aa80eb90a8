// Case in ASCII letters only, whatever the locale: header names, URL escapes
// and the device names Windows reserves compare without regard to it.
#pragma once

#include <algorithm>
#include <string_view>

namespace plenovar::platform {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace plenovar::platform
