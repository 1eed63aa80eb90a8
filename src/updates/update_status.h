// What the system knows about application updates, and the update check
// that the start-up and the updates page run.
#pragma once

#include <string>
#include <string_view>

#include "app/managed_states.h"
#include "app/services.h"
#include "shell/shell.h"

namespace plenovar::updates {

inline constexpr std::string_view kChecking = "更新を確認しています…";
inline constexpr std::string_view kCheckFailed =
    "更新を確認できませんでした。接続を確認して、もう一度お試しください。";

// The "available" and "current" messages.
std::string available_message(const platform::updater::Update& update);
std::string current_message(std::string_view running_version);

// Replaces the last status with {"message", "state"}.
void set_update_status(shell::App& app, std::string_view state, std::string message);

// A copy of the last status; an object also gets "can_install", true when an
// update is stored. The two locks are taken one after the other.
shell::Json update_status_reply(shell::App& app);

// The caller has just won `update_busy`; this clears it before it returns.
// True when an update was found and stored.
bool run_update_check(shell::App& app, const Services& services);

// The start-up task: checks unless a check or an install is running, and
// opens the updates window when an update was found.
void check_updates_at_startup(shell::App& app, const Services& services);

}  // namespace plenovar::updates
