// The one reader of JSON that comes from outside the program: page calls,
// files that other programs leave, the launcher kit's output and the update
// server's answers. Its size is bounded before anything is read and its
// nesting while it is read, so nothing deeper than the limit is ever built:
// copying, writing out and destroying a value (which recurse) stay far from
// the end of any thread's stack.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace plenovar::platform {

// Nesting levels of arrays and objects, the outermost value counted. Every
// document the program exchanges is a few levels deep.
inline constexpr std::size_t kMaxJsonDepth = 256;

struct JsonLimits {
  std::size_t max_bytes;
  std::size_t max_depth = kMaxJsonDepth;
};

enum class JsonRefusal { too_large, too_deep, not_json };

struct JsonReadError {
  JsonRefusal refusal;
  // Short and plain ("it is nested deeper than 256 levels"): never the text
  // itself, which is someone else's and may be long.
  std::string reason;
};

// Called for each member of the top-level object as the reader passes it,
// with the member's value, or null when that is an array or object: a
// reader that must answer even a text that breaks off later notes what it
// needs on the way.
using JsonTopMemberSeen = std::function<void(const std::string& key, const nlohmann::json& value)>;

// Exactly one JSON value with only white space around it: no byte-order mark
// (which the library would skip) and no NUL (which it would take for the end
// of the text and drop the rest unseen).
std::expected<nlohmann::json, JsonReadError> read_json(std::string_view text,
                                                       const JsonLimits& limits,
                                                       const JsonTopMemberSeen& seen = {});

// The same, for readers to which every refusal means the same.
std::optional<nlohmann::json> parse_json(std::string_view text, const JsonLimits& limits);

// For a text whose size its own reader has already bounded: only the depth
// is limited here.
std::optional<nlohmann::json> parse_json(std::string_view text);

}  // namespace plenovar::platform
