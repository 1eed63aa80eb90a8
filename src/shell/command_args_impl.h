// Template bodies of command_args.h.
#pragma once

#include <type_traits>

namespace plenovar::shell::detail {

// Checks the JSON type before calling get<T>. A mismatch then becomes a failed Result naming both
// types, rather than the library's type exception. For example, a string key given 5 fails with
// "type must be a string, but is number".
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
      // sizeof(T) == 0 is false for every complete type but depends on T, so compilation stops
      // only when this branch is instantiated with an unsupported T.
      static_assert(sizeof(T) == 0, "unsupported argument type");
    }
    if (!ok)
      return fail(invalid_argument_error(
          command, key, std::string("type must be ") + expected + ", but is " + value.type_name()));
    // For a floating-point T, an integer JSON number passes the check and converts as well.
    return value.get<T>();
  }
}

}  // namespace plenovar::shell::detail

namespace plenovar::shell {

template <class T>
Result<T> required_arg(const nlohmann::json& args, std::string_view command,
                       std::string_view key) {
  // An args value that is not an object is reported as a missing key, not as a type error.
  if (!args.is_object()) return fail(missing_key_error(command, key));
  auto it = args.find(key);
  if (it == args.end()) return fail(missing_key_error(command, key));
  return detail::convert<T>(*it, command, key);
}

template <class T>
Result<std::optional<T>> optional_arg(const nlohmann::json& args, std::string_view command,
                                      std::string_view key) {
  if (!args.is_object()) return std::optional<T>{};
  auto it = args.find(key);
  // An explicit null is treated like an absent member, so null never reaches convert and cannot
  // fail the type check.
  if (it == args.end() || it->is_null()) return std::optional<T>{};
  auto value = detail::convert<T>(*it, command, key);
  // The conversion's error is passed on into the optional-typed result.
  if (!value) return fail(value.error());
  return std::optional<T>(std::move(*value));
}

}  // namespace plenovar::shell
