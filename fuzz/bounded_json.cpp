// The bounded JSON reader against a small reference: a text is taken exactly
// when it is one JSON value that the library accepts, holds no NUL and no
// byte-order mark, and is within both limits; a text refused only for its
// nesting is refused as too deep; and what is taken reads back the same.
//
// Input: one byte for the depth limit, one for the size limit, then the text.
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/text/json.h"
#include "support/fuzz_input.h"

namespace {

// The deepest nesting of arrays and objects outside strings, the outermost
// value counted; the text is JSON.
std::size_t reference_depth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

std::size_t depth_of(const nlohmann::json& value) {
  std::size_t deepest = 0;
  if (value.is_structured())
    for (const auto& member : value) deepest = std::max(deepest, depth_of(member));
  return value.is_structured() ? deepest + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  if (size < 2) return 0;
  platform::JsonLimits limits{data[1] == 0xFF ? std::numeric_limits<std::size_t>::max() : data[1] * std::size_t{8},
                              1 + data[0] % 8u};
  auto text = fuzz::as_text(data + 2, size - 2);

  auto read = platform::read_json(text, limits);
  bool json = text.find('\0') == std::string_view::npos && !text.starts_with("\xEF\xBB\xBF") &&
              nlohmann::json::accept(text);
  bool small = text.size() <= limits.max_bytes;
  bool shallow = json && reference_depth(text) <= limits.max_depth;
  fuzz::require(read.has_value() == (json && small && shallow), "a text is taken exactly when the reference takes it");
  if (!read) {
    if (!small) fuzz::require(read.error().refusal == platform::JsonRefusal::too_large, "too large is said");
    else if (json) fuzz::require(read.error().refusal == platform::JsonRefusal::too_deep, "too deep is said");
    fuzz::require(!read.error().reason.empty() && read.error().reason.size() < 300, "a refusal says why, briefly");
    return 0;
  }
  fuzz::require(depth_of(*read) <= limits.max_depth, "nothing deeper than the limit is built");
  fuzz::require(*read == nlohmann::json::parse(text), "the value is the library's own reading");
  auto written = read->dump();
  auto again = platform::read_json(written, {written.size(), limits.max_depth});
  fuzz::require(again && *again == *read, "a value written out reads back the same");
  return 0;
}
