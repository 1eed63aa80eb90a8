// Taking a command's page arguments out of the call's JSON object, with the
// shell's own error texts for a missing key and a value of the wrong type.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace plenovar::shell {

std::string missing_key_error(std::string_view command, std::string_view key);
std::string invalid_argument_error(std::string_view command, std::string_view key,
                                   std::string_view reason);

// A required argument: missing fails with the missing-key error; a value that
// does not convert to T fails with the invalid-argument error. nlohmann::json
// as T takes any value.
template <class T>
Result<T> required_arg(const nlohmann::json& args, std::string_view command,
                       std::string_view key);

// An optional argument: a missing member and null are both absent.
template <class T>
Result<std::optional<T>> optional_arg(const nlohmann::json& args, std::string_view command,
                                      std::string_view key);

}  // namespace plenovar::shell

#include "shell/command_args_impl.h"
