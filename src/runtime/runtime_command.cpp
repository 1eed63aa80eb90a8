/*
 * Answers the runtime window's page command. Only the window labelled "runtime" may call it.
 * "status" returns the stored status, and "retry" restarts the preparation only when that status
 * is an error. runtime_command_call first takes the window and the "action" argument out of the
 * dispatcher's call.
 */
#include "runtime/runtime_command.h"

#include <string>

#include "app/caller_checks.h"
#include "runtime/runtime_status.h"
#include "runtime/runtime_window.h"
#include "shell/command_args.h"

namespace plenovar::runtime {

namespace {

// Only an object whose "state" is the string "error" counts as failed; null (no preparation yet)
// or any other value does not.
bool failed(const shell::Json& status) {
  if (!status.is_object()) return false;
  auto state = status.find("state");
  return state != status.end() && state->is_string() && *state == "error";
}

}  // namespace

Result<shell::Json> runtime_command(const shell::Window* calling_window, shell::App& app,
                                    const Services& services, std::string_view action) {
  if (!calling_window || calling_window->label() != "runtime")
    return fail(std::string(kRuntimeWindowOnly));
  auto seen = runtime_status(app);

  if (action == "status") return runtime_status(app);
  // A retry whose status is not "error" gets the unknown-action error.
  if (action == "retry" && failed(seen)) {
    auto dir = services.install_dir();
    if (!dir) return fail(dir.error());
    start_runtime_prepare(app, services, *dir);
    return runtime_status(app);
  }
  return fail(std::string(kUnknownAction));
}

Result<shell::Json> runtime_command_call(const Services& services, shell::App& app,
                                         const shell::CommandCall& call) {
  if (!call.window) return fail(call.window.error());
  auto action = shell::required_arg<std::string>(call.args, "runtime_command", "action");
  if (!action) return fail(action.error());
  return runtime_command(call.window->get(), app, services, *action);
}

}  // namespace plenovar::runtime
