/*
 * Parses semantic version text into a SemVer and ranks two versions by precedence. `SemVer::parse`
 * first splits off the build at the first "+", then the pre-release at the first "-", then reads
 * the three dot-separated numbers. Identifiers are checked by `valid_identifiers` and numbers by
 * `parse_number`. `precedence` compares the three numbers and then hands the pre-release texts to
 * `compare_pre_release`.
 */
#include "platform/text/semver.h"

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
  // A leading zero is refused only when more digits follow, so "0" passes and "01" fails; a value
  // above the unsigned range makes from_chars report an error, and that fails too.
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
    // With no dot left, npos as the length takes the rest of the text as the last identifier.
    std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // An empty part catches a leading, trailing or doubled dot, as in "rc..1".
    if (part.empty()) return false;
    bool numeric = true;
    for (char c : part) {
      if (!is_identifier_char(c)) return false;
      numeric = numeric && is_digit(c);
    }
    // Build identifiers come in with `numeric_rule` false, so "+001" passes while "-001" fails.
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
  // For "1.0.0-rc.1+build.5" the build is "build.5" and `rest` becomes "1.0.0-rc.1". The "+" is
  // cut first so that a "-" inside the build is not taken for the pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = rest.substr(plus + 1);
    if (!valid_identifiers(version.build, false)) return fail(error);
    rest = rest.substr(0, plus);
  }
  // The first "-" is taken because the numbers hold none; later dashes belong to the identifiers,
  // so "1.0.0-rc-2" gives the pre-release "rc-2".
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

namespace {

// Identifiers compare numerically when both are numbers (numbers rank lower),
// else by bytes; a shorter list that is a prefix ranks lower.
std::strong_ordering compare_pre_release(std::string_view a, std::string_view b) {
  // An empty pre-release means a release, which ranks above any pre-release: a empty and b "rc.1"
  // gives true <=> false, that is greater.
  if (a.empty() || b.empty()) return a.empty() <=> b.empty();
  while (true) {
    auto a_dot = a.find('.');
    auto b_dot = b.find('.');
    std::string_view a_part = a.substr(0, a_dot);
    std::string_view b_part = b.substr(0, b_dot);
    bool a_numeric = a_part.find_first_not_of("0123456789") == std::string_view::npos;
    bool b_numeric = b_part.find_first_not_of("0123456789") == std::string_view::npos;
    std::strong_ordering order = std::strong_ordering::equal;
    // Numbers are compared by length first, then by bytes, which needs no conversion and handles
    // any length: "9" against "10" gives 1 < 2, so less.
    if (a_numeric && b_numeric)
      order = a_part.size() != b_part.size() ? a_part.size() <=> b_part.size() : a_part <=> b_part;
    else if (a_numeric != b_numeric)
      order = a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    else
      order = a_part <=> b_part;
    if (order != 0) return order;
    // When one list runs out, the one with more identifiers ranks higher: "rc" against "rc.1"
    // gives false <=> true, that is less.
    if (a_dot == std::string_view::npos || b_dot == std::string_view::npos)
      return (a_dot != std::string_view::npos) <=> (b_dot != std::string_view::npos);
    a = a.substr(a_dot + 1);
    b = b.substr(b_dot + 1);
  }
}

}  // namespace

std::strong_ordering precedence(const SemVer& a, const SemVer& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  // The build never takes part, so "1.0.0+a" and "1.0.0+b" are equal.
  return compare_pre_release(a.pre_release, b.pre_release);
}

}  // namespace plenovar::platform
