#include "app/request_id.h"

#include <algorithm>

namespace plenovar {

bool is_request_id(std::string_view text) {
  return text.size() == 32 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::optional<std::string_view> request_file_id(std::string_view file_name) {
  constexpr std::string_view kExtension = ".json";
  if (!file_name.ends_with(kExtension)) return std::nullopt;
  // An id holds no dot, so this is the stem before the last one.
  auto stem = file_name.substr(0, file_name.size() - kExtension.size());
  if (!is_request_id(stem)) return std::nullopt;
  return stem;
}

}  // namespace plenovar
