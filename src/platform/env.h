// Environment variables read as Unicode text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plenovar::platform {

// The variable's value, or nothing when it is unset or not valid UTF-8.
std::optional<std::string> env_var(const char* name);

bool is_valid_utf8(std::string_view bytes);

}  // namespace plenovar::platform
