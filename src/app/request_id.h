// The ids that name request files in the data folder.
#pragma once

#include <optional>
#include <string_view>

namespace plenovar {

// Exactly 32 bytes, each one of 0-9 or a-f (lower case only).
bool is_request_id(std::string_view text);

// The id of a request file named "<id>.json", the extension in exactly that
// case; nothing for any other name.
std::optional<std::string_view> request_file_id(std::string_view file_name);

}  // namespace plenovar
