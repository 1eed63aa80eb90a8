// The commands that hand an action word to run_desktop_action: `action` from
// the local home page and `desktop_action` from the cloud page.
#pragma once

#include "app/services.h"
#include "platform/result.h"
#include "shell/shell.h"

namespace plenovar {

Result<shell::Json> action_command(const Services& services, shell::App& app,
                                   const shell::CommandCall& call);

Result<shell::Json> desktop_action_command(const Services& services, shell::App& app,
                                           const shell::CommandCall& call);

}  // namespace plenovar
