/*
 * Finds a response header by name, where letter case counts only for ASCII letters and every other
 * byte must match exactly.
 */
#include "platform/http_client.h"

#include <algorithm>

namespace plenovar::platform {

namespace {

// Only 'A' to 'Z' move, by 32, to lower case; the locale plays no part.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

const std::string* HttpHead::header(std::string_view name) const {
  for (const auto& header : headers)
    if (equal_ignoring_case(header.name, name)) return &header.value;
  return nullptr;
}

}  // namespace plenovar::platform
