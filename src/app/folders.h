// The install folder, the per-user data folder, the office-local flag and
// the home URL that the cloud window and every cloud-side check use.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "build_settings.h"
#include "platform/result.h"

namespace plenovar {

inline constexpr std::string_view CLOUD_ORIGIN = build::kCloudOrigin;
inline constexpr std::string_view OFFICE_SERVER_ORIGIN = "http://127.0.0.1:8768";
inline constexpr std::string_view LOCAL_AI_ORIGIN = "http://127.0.0.1:8767";

// The folder of the running executable.
Result<std::filesystem::path> install_dir();

// The per-user data folder, "PlenovarCloud" inside the first of:
// LOCALAPPDATA (as on Windows), XDG_DATA_HOME, HOME/.local/share (where a
// Linux desktop keeps per-user data). Nothing on disk is tested or created.
Result<std::filesystem::path> data_dir();
std::optional<std::filesystem::path> data_dir_opt();

// A variable's raw text, or nothing when it is unset (platform::raw_env_var).
using EnvLookup = std::function<std::optional<std::string>(const char*)>;
// The same rule on the given environment.
std::optional<std::filesystem::path> data_dir_in(const EnvLookup& env);

// Reads "office-local.json" in the data folder: on only for {"enabled": true}.
bool office_local_enabled();

// The process-wide office-local flag, read from the file once.
bool OFFICE_LOCAL();

std::string_view home_url_for(bool office_local);
// OFFICE_SERVER_ORIGIN in office-local mode, else CLOUD_ORIGIN.
std::string_view home_url();

}  // namespace plenovar
