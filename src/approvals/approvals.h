// Approval requests: another process leaves "<id>.json" in the data folder's
// "approvals" folder and waits for "<id>.result". The watcher keeps the
// folder tidy and opens the "approval" window while a request waits; the
// window's page lists the requests and records the user's decision through
// approval_command.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/services.h"
#include "platform/result.h"
#include "shell/shell.h"

namespace plenovar {

inline constexpr std::string_view kApprovalWindowTitle = "Plenovar — 外部AIからの操作の確認";

// Requests and answers older than this are deleted by the watcher.
inline constexpr std::chrono::seconds kApprovalMaxAge{300};

shell::WindowSpec approval_window_spec();

// Where the watcher looks (asked once, when it starts), how often, and how
// it pauses between passes (false: the program is ending, and the watcher
// with it). Set-up gives it the program's pause; tests point it at their
// own folder and end the loop.
struct ApprovalWatchSettings {
  std::chrono::milliseconds interval{700};
  std::function<std::optional<std::filesystem::path>()> data_folder = [] {
    auto dir = data_dir();
    return dir ? std::optional(*dir) : std::nullopt;
  };
  std::function<bool(std::chrono::milliseconds)> pause = [](std::chrono::milliseconds how_long) {
    std::this_thread::sleep_for(how_long);
    return true;
  };
};

// The folder "approvals" of the data folder.
std::filesystem::path approvals_folder(const std::filesystem::path& data_folder);

// One pass over the "approvals" folder at the given time: stale entries go,
// new and changed requests are read into the app's ApprovalCards, and the
// window opens while a request waits.
void approval_watch_pass(shell::App& app, const std::filesystem::path& folder,
                         std::chrono::system_clock::time_point now);

// Body of the approval watcher thread: a pass every 0.7 s until the program
// ends; it ends at once when there is no data folder.
void watch_approvals(shell::App& app, const ApprovalWatchSettings& settings = {});

class ApprovalCards;

// "list" and "decide" for the "approval" window, with the cards the watcher
// has read; {"cards": [...]}.
Result<shell::Json> approval_command(ApprovalCards& read, shell::Window* calling_window,
                                     std::string_view action,
                                     const std::optional<std::string>& id,
                                     std::optional<bool> approve);

// The dispatcher's body: takes the calling window, "action", "id" and
// "approve" out of the call.
Result<shell::Json> approval_command_call(const Services& services, shell::App& app,
                                          const shell::CommandCall& call);

}  // namespace plenovar
