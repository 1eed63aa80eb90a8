// The window "cloud": the cloud frontend at the home URL, with the joined
// script that ties it to the desktop, and the addresses it may navigate to.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/services.h"
#include "platform/result.h"
#include "shell/shell.h"

namespace plenovar {

inline constexpr std::string_view kCloudWindowTitle = "Plenovar — 本番 月間予定";

// Called only when no window "cloud" exists; the error is the shell's.
Result<std::shared_ptr<shell::Window>> build_cloud_window(shell::App& app,
                                                          const Services& services);

// The window's initialization script for this home URL.
std::string cloud_init_script(std::string_view home_url);

// The home origin with any path, or exactly http://127.0.0.1:8766/bridge.
bool allow_cloud_navigation(std::string_view home_url, std::string_view url);

}  // namespace plenovar
