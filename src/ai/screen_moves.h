// The screen-move watcher: an external process leaves "<id>.json" requests
// in "screen-moves" of the data folder, and each valid one is handed to the
// cloud page as a "plenovar-ai-open-screen" request of the session "mcp".
#pragma once

#include <chrono>
#include <filesystem>

#include "app/services.h"
#include "shell/shell.h"

namespace plenovar {

inline constexpr std::chrono::milliseconds kScreenMovePause{500};

// One look at the folder "screen-moves": every request in it is taken and
// deleted.
void screen_move_pass(shell::App& app, const Services& services,
                      const std::filesystem::path& folder);

// The watcher thread's body: a pause, then a pass, until the program ends.
// It ends at once when there is no data folder, and when something inside
// it throws.
void watch_screen_moves(shell::App& app, const Services& services);

// Starts the watcher on a thread of its own; fails when it cannot be started.
Status start_screen_move_watcher(shell::App& app, const Services& services);

}  // namespace plenovar
