// Taking a command's page arguments out of the call's JSON object, with the
// shell's own error texts for a missing key and a value of the wrong type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace plenovar::shell {

inline std::string missing_key_error(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + ": missing required argument \"" + std::string(key) +
         "\"";
}

inline std::string invalid_argument_error(std::string_view command, std::string_view key,
                                          std::string_view reason) {
  return "command " + std::string(command) + ": invalid argument \"" + std::string(key) +
         "\": " + std::string(reason);
}

namespace detail {

template <class T>
Result<T> convert(const nlohmann::json& value, std::string_view command, std::string_view key) {
  if constexpr (std::is_same_v<T, nlohmann::json>) {
    return value;
  } else {
    // Strict types: no number for a string, no string for a boolean, and a
    // boolean is not a number.
    bool ok = false;
    const char* expected = "";
    if constexpr (std::is_same_v<T, std::string>) {
      ok = value.is_string();
      expected = "a string";
    } else if constexpr (std::is_same_v<T, bool>) {
      ok = value.is_boolean();
      expected = "a boolean";
    } else if constexpr (std::is_floating_point_v<T>) {
      ok = value.is_number();
      expected = "a number";
    } else {
      static_assert(sizeof(T) == 0, "unsupported argument type");
    }
    if (!ok)
      return fail(invalid_argument_error(
          command, key, std::string("type must be ") + expected + ", but is " + value.type_name()));
    return value.get<T>();
  }
}

}  // namespace detail

// A required argument: missing fails with the missing-key error; a value that
// does not convert to T fails with the invalid-argument error. nlohmann::json
// as T takes any value.
template <class T>
Result<T> required_arg(const nlohmann::json& args, std::string_view command,
                       std::string_view key) {
  if (!args.is_object()) return fail(missing_key_error(command, key));
  auto it = args.find(key);
  if (it == args.end()) return fail(missing_key_error(command, key));
  return detail::convert<T>(*it, command, key);
}

// An optional argument: a missing member and null are both absent.
template <class T>
Result<std::optional<T>> optional_arg(const nlohmann::json& args, std::string_view command,
                                      std::string_view key) {
  if (!args.is_object()) return std::optional<T>{};
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<T>{};
  auto value = detail::convert<T>(*it, command, key);
  if (!value) return fail(value.error());
  return std::optional<T>(std::move(*value));
}

}  // namespace plenovar::shell
