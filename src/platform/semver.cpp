/*
 * Parses a semantic version by cutting parts off the right: text after the first '+' is build
 * metadata, text after the first remaining '-' is the pre-release, and the rest must be three
 * dot-separated numbers. Any failure returns one message quoting the whole text.
 */
#include "platform/semver.h"

#include <charconv>
#include <limits>

namespace plenovar::platform {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric part: digits only, no leading zero, fits in unsigned.
bool parse_number(std::string_view text, unsigned& out) {
  // For example "0" and "42" pass, while "01", "" and a value beyond the unsigned range fail.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  for (char c : text)
    if (!is_digit(c)) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// Dot-separated non-empty identifiers; numeric ones of a pre-release may not
// have a leading zero.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty()) return false;
    bool numeric = true;
    for (char c : part) {
      if (!is_identifier_char(c)) return false;
      numeric = numeric && is_digit(c);
    }
    // Only numeric parts obey the rule: "01" fails in a pre-release, but "01a", and "01" in build
    // metadata, pass.
    if (numeric_rule && numeric && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  const std::string error = "invalid semantic version: " + std::string(text);
  SemVer version;
  std::string_view rest = text;
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = rest.substr(plus + 1);
    if (!valid_identifiers(version.build, false)) return fail(error);
    rest = rest.substr(0, plus);
  }
  // Searched after the build is cut off, so a '-' in build metadata is ignored; the first '-'
  // wins, giving 1.0.0-alpha-1 the pre-release alpha-1.
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    version.pre_release = rest.substr(dash + 1);
    if (!valid_identifiers(version.pre_release, true)) return fail(error);
    rest = rest.substr(0, dash);
  }
  unsigned* parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t dot = i < 2 ? rest.find('.') : rest.size();
    if (dot == std::string_view::npos || !parse_number(rest.substr(0, dot), *parts[i]))
      return fail(error);
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
  }
  return version;
}

}  // namespace plenovar::platform
