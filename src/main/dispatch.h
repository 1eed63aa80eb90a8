// The one handler of every page command: matches the name, and runs the
// command inline on the main thread or as a task on the worker pool.
#pragma once

#include "app/services.h"
#include "shell/shell.h"

namespace plenovar {

// False for a name it does not take (the shell then refuses the call);
// true once the call is answered or handed to a task that will answer it.
bool dispatch_command(const Services& services, shell::App& app, shell::CommandCall call);

}  // namespace plenovar
