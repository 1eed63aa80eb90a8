// Semantic versions: what parses writes back to the same text, and
// precedence agrees with the order the semantic versioning rules give. The
// rules' own example chain is the reference; a second reading of the rules,
// checked against that chain, judges every pair the fuzzer makes.
#include <compare>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/semver.h"
#include "support/fuzz_input.h"

namespace {

using plenovar::fuzz::require;
using plenovar::platform::SemVer;

// In ascending precedence, from the rules' text (item 11).
constexpr std::string_view kChain[] = {
    "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
    "1.0.0-rc.1",  "1.0.0",         "2.0.0",            "2.1.0",      "2.1.1",
};

std::string formatted(const SemVer& v) {
  std::string text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre_release.empty()) text += "-" + v.pre_release;
  if (!v.build.empty()) text += "+" + v.build;
  return text;
}

std::vector<std::string_view> identifiers(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto dot = text.find('.');
    out.push_back(text.substr(0, dot));
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  }
  return out;
}

bool all_digits(std::string_view text) { return text.find_first_not_of("0123456789") == std::string_view::npos; }

// The rules read again, item by item: numbers by value; then a version
// without pre-release ranks higher; then identifier by identifier, numeric
// ones by value (no leading zeros, so a longer one is larger) below
// alphanumeric ones in ASCII order; then the longer list ranks higher.
std::strong_ordering reference(const SemVer& a, const SemVer& b) {
  auto numbers = [](const SemVer& v) { return std::vector<unsigned>{v.major, v.minor, v.patch}; };
  if (auto order = numbers(a) <=> numbers(b); order != 0) return order;
  if (a.pre_release.empty() || b.pre_release.empty()) return a.pre_release.empty() <=> b.pre_release.empty();
  auto x = identifiers(a.pre_release), y = identifiers(b.pre_release);
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    bool x_number = all_digits(x[i]), y_number = all_digits(y[i]);
    std::strong_ordering order = std::strong_ordering::equal;
    if (x_number && y_number)
      order = std::pair(x[i].size(), x[i]) <=> std::pair(y[i].size(), y[i]);
    else if (x_number != y_number)
      order = y_number <=> x_number;
    else
      order = x[i].compare(y[i]) <=> 0;
    if (order != 0) return order;
  }
  return x.size() <=> y.size();
}

const std::vector<SemVer>& chain() {
  static const std::vector<SemVer> versions = [] {
    std::vector<SemVer> out;
    for (auto text : kChain) {
      auto parsed = SemVer::parse(text);
      require(parsed.has_value(), "every version of the rules' chain parses");
      out.push_back(*parsed);
    }
    for (std::size_t i = 0; i < out.size(); ++i)
      for (std::size_t j = 0; j < out.size(); ++j) {
        require(plenovar::platform::precedence(out[i], out[j]) == (i <=> j), "precedence orders the rules' chain");
        require(reference(out[i], out[j]) == (i <=> j), "the second reading orders the rules' chain");
      }
    return out;
  }();
  return versions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using plenovar::platform::precedence;
  auto [first, second] = plenovar::fuzz::split_at_nul(plenovar::fuzz::as_text(data, size));
  std::vector<SemVer> versions;
  for (auto text : {first, second}) {
    auto parsed = SemVer::parse(text);
    if (!parsed) continue;
    require(formatted(*parsed) == text, "a parsed version writes back to its text");
    versions.push_back(*parsed);
  }
  const std::size_t from_input = versions.size();
  versions.insert(versions.end(), chain().begin(), chain().end());
  // The input's versions against each other and against the chain.
  for (std::size_t i = 0; i < from_input; ++i)
    for (const auto& b : versions) {
      require(precedence(versions[i], b) == reference(versions[i], b), "precedence agrees with the rules");
      require(precedence(b, versions[i]) == reference(b, versions[i]), "precedence agrees with the rules");
    }
  return 0;
}
