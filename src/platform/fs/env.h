// Environment variables read as Unicode text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plenovar::platform {

// The variable's text, nothing when it is unset. Windows keeps the
// environment as UTF-16: the value comes as UTF-8, and a lone surrogate in it
// in the generalized (WTF-8) form, which is not UTF-8.
std::optional<std::string> raw_env_var(const char* name);

// The variable's value, or nothing when it is unset or not valid UTF-8.
std::optional<std::string> env_var(const char* name);

bool is_valid_utf8(std::string_view bytes);

}  // namespace plenovar::platform
