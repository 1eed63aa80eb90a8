// Action words turned into work: the cloud window, the updates window, and
// the assist processes started through the launcher kit.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/launcher.h"
#include "app/managed_states.h"
#include "app/services.h"
#include "platform/process/process.h"
#include "platform/result.h"
#include "shell/shell.h"

namespace plenovar {

// True from the moment a "configure" action decides to start its process
// until the waiting thread has seen that process end.
inline std::atomic<bool> CONFIGURE_RUNNING{false};

inline constexpr std::string_view kStarted = "起動しました。開いた画面で続けてください";
inline constexpr std::string_view kStateUnknown = "起動状態を確認できません";

// Evaluated in the cloud page after "configure" ended with 0, and after it
// failed.
inline constexpr std::string_view kReloadAfterSignIn =
    "sessionStorage.removeItem('plenovarDesktopSignedOut');location.reload()";
inline constexpr std::string_view kReconnectFailedEvent =
    "window.dispatchEvent(new Event('plenovar-reconnect-failed'))";

// Success: the message for the page; failure: the message too.
Result<std::string> run_desktop_action(shell::App& app, const Services& services,
                                       std::string_view word);

// Drops (without killing) the children that have exited; keeps, in order,
// those still running and those whose state cannot be queried.
void prune_exited_children(std::vector<TrackedChild>& children);

// Kills every tracked child, in order, ignoring failed kills; a poisoned
// list is left alone. The list is neither emptied nor waited on.
void kill_tracked_children(Processes& processes);

// Body of the "configure" thread: runs the sign-in and tells the cloud page
// how it went.
void watch_configure_helper(shell::App& app, const Services& services, LauncherCommand command);

}  // namespace plenovar
