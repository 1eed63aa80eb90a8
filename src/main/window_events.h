// The one listener of every window event: keeps the AI window alive, lays
// the inline panel out when the cloud window is resized, and ends the
// process when the cloud window goes or, while there is none, when the
// settings or runtime window goes or the last shown window closes.
#pragma once

#include "shell/shell.h"

namespace plenovar {

void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event);

}  // namespace plenovar
