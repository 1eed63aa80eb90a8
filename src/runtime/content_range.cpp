/*
 * Reads the first byte position from a Content-Range value, after checking that the header holds
 * only tabs and visible ASCII.
 */
#include "runtime/content_range.h"

#include <algorithm>
#include <limits>

namespace plenovar::runtime {

std::optional<std::string_view> header_text(const std::string* value) {
  if (!value) return std::nullopt;
  bool visible = std::all_of(value->begin(), value->end(),
                             [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
  if (!visible) return std::nullopt;
  return std::string_view(*value);
}

std::optional<std::uint64_t> parse_content_range(std::optional<std::string_view> value) {
  if (!value || value->size() <= 5 || !value->starts_with("bytes ")) return std::nullopt;
  std::string_view start = value->substr(6);
  start = start.substr(0, start.find('-'));
  if (start.starts_with('+')) start.remove_prefix(1);
  if (start.empty()) return std::nullopt;

  std::uint64_t number = 0;
  for (char c : start) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Refuses a digit that would carry the value past the largest uint64_t instead of letting it
    // wrap.
    if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

}  // namespace plenovar::runtime
