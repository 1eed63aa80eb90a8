// The one listener of every window event: keeps the AI window alive, and
// ends the process when the cloud window goes (or the first window goes
// while there is no cloud window).
#pragma once

#include "shell/shell.h"

namespace plenovar {

void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event);

}  // namespace plenovar
