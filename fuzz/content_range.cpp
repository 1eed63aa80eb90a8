// The "Content-Range" value of a 206 answer, checked against a reference
// written another way.
#include <charconv>
#include <optional>
#include <string>

#include "runtime/content_range.h"
#include "support/fuzz_input.h"

namespace {

// Accepts "bytes ", an optional '+', then digits that end the value or are followed by '-'. For
// example, "bytes 100-199/500" gives 100, "bytes 42" gives 42, and "bytes 12x" gives nothing.
std::optional<std::uint64_t> reference_start(std::string_view value) {
  if (!value.starts_with("bytes ")) return std::nullopt;
  std::string_view rest = value.substr(6);
  if (rest.starts_with('+')) rest.remove_prefix(1);
  std::string_view digits = rest.substr(0, rest.find_first_not_of("0123456789"));
  if (digits.empty() || (digits.size() < rest.size() && rest[digits.size()] != '-')) return std::nullopt;
  std::uint64_t start = 0;
  // from_chars reports result_out_of_range for a start past the uint64 range, so an overlong
  // number is refused rather than wrapped.
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), start);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return start;
}

// A value is visible when each byte is a tab or printable ASCII from 0x20 to 0x7E; an empty value
// passes.
bool reference_visible(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  const std::string value(fuzz::as_text(data, size));
  auto text = runtime::header_text(&value);
  fuzz::require(text.has_value() == reference_visible(value), "header_text keeps exactly the visible values");
  fuzz::require(runtime::parse_content_range(std::string_view(value)) == reference_start(value),
                "parse_content_range agrees with the reference");
  // parse_content_range also takes an optional, and an absent header must give no start.
  fuzz::require(!runtime::parse_content_range(std::nullopt), "no header, no range");
  return 0;
}
