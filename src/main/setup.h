// The set-up step the shell runs once its event loop is ready: opens the
// first window.
#pragma once

#include <span>

#include "app/services.h"
#include "shell/shell.h"

namespace plenovar {

Status setup_app(shell::App& app, const Services& services, std::span<char* const> args);

}  // namespace plenovar
