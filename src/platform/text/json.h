// Strict JSON reading: exactly one JSON value, white space around it allowed,
// nothing else (not even a byte-order mark, which the library would skip).
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace plenovar::platform {

inline std::optional<nlohmann::json> parse_json(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace plenovar::platform
