// The three command-line switches: each recognised only as a whole argument,
// byte for byte, at any position (the program's own path included).
#pragma once

#include <span>
#include <string_view>

namespace plenovar {

inline constexpr std::string_view kSmokeTestSwitch = "--smoke-test";
inline constexpr std::string_view kPrepareRuntimeSwitch = "--prepare-runtime";
inline constexpr std::string_view kCheckForUpdatesSwitch = "--check-for-updates";

inline bool has_switch(std::span<char* const> args, std::string_view name) {
  for (const char* arg : args)
    if (arg && name == arg) return true;
  return false;
}

}  // namespace plenovar
