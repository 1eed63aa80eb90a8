// The ids that name request files in the data folder.
#pragma once

#include <string_view>

namespace plenovar {

// Exactly 32 bytes, each one of 0-9 or a-f (lower case only).
bool is_request_id(std::string_view text);

}  // namespace plenovar
