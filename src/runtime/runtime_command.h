// The page command of the runtime window: its status, and a retry after a
// failed preparation.
#pragma once

#include <string_view>

#include "app/services.h"
#include "platform/result.h"
#include "shell/shell.h"

namespace plenovar::runtime {

inline constexpr std::string_view kRuntimeWindowOnly = "準備画面から実行してください";

// "status" answers the stored status (null before the first preparation);
// "retry" starts a new preparation only after one has failed.
Result<shell::Json> runtime_command(const shell::Window* calling_window, shell::App& app,
                                    const Services& services, std::string_view action);

// The dispatcher's form: takes the calling window and "action" out of the
// call, in that order, then runs the body.
Result<shell::Json> runtime_command_call(const Services& services, shell::App& app,
                                         const shell::CommandCall& call);

}  // namespace plenovar::runtime
