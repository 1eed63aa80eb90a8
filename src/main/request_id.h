// The id that names a request file in the data folder's request folders.
#pragma once

#include <string_view>

namespace plenovar {

// Exactly 32 lower-case hexadecimal digits.
bool is_request_id(std::string_view text);

}  // namespace plenovar
