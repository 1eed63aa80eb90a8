// The window "updates": opened by the start-up check, by set-up with
// --check-for-updates and by the desktop word "updates".
#pragma once

#include <string_view>

#include "platform/result.h"
#include "shell/shell.h"

namespace plenovar::updates {

inline constexpr std::string_view kUpdatesWindowTitle = "Plenovar — アプリの更新";

shell::WindowSpec updates_window_spec();

// Creates the window, or shows and focuses the one that exists.
Status open_updates_window(shell::App& app);

}  // namespace plenovar::updates
