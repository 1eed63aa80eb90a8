// Glob matching with "*" (any run of characters) and "?" (one character).
#pragma once

#include <string_view>

namespace plenovar::shell {

bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace plenovar::shell
