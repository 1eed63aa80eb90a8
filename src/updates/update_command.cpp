/*
 * Serves the updates window's update command. "status" returns the current status, "check" starts
 * a check unless the busy flag is taken, and "install" downloads, verifies, prepares and installs
 * the stored update, then restarts. Every action first requires the call to come from the window
 * labelled "updates" showing an app page. The flag update_busy is shared by checks and installs: a
 * caller may go on only after exchanging it from false to true. An install that ends in a restart
 * yields an empty answer, and update_command_call then abandons the reply.
 */
#include "updates/update_command.h"

#include <chrono>
#include <limits>
#include <stdexcept>

#include "app/caller_checks.h"
#include "app/managed_states.h"
#include "app/runtime_lock.h"
#include "shell/command_args.h"
#include "updates/busy_flag.h"
#include "updates/update_prepare.h"
#include "updates/update_status.h"

namespace plenovar::updates {

namespace {

// Thirty minutes, used both as the download's time-out and as the updater's request time-out.
constexpr std::chrono::milliseconds kDownloadTimeout = std::chrono::seconds(1800);

std::optional<platform::updater::Update> stored_update(Updates& updates) {
  auto pending = updates.pending_update.lock();
  // A poisoned lock is thrown, not returned; the BusyFlagHold in install still releases the flag
  // as the exception unwinds.
  if (pending.poisoned()) throw std::runtime_error("poisoned lock: another task failed inside");
  return *pending;
}

// A failed installation leaves the program as it was: the status says why,
// the AI assist that "update-prepare" may have stopped is started again, and
// the next attempt may begin once `update_busy` is released on the way out.
Result<std::optional<shell::Json>> install_failed(shell::App& app, const Services& services,
                                                  std::string message) {
  set_update_status(app, "error", message);
  // The assist is started again only when the runtime in the install folder is ready; its result
  // is ignored, so the installation's error stays the one reported.
  if (auto dir = services.install_dir(); dir && runtime::runtime_is_ready(*dir))
    (void)services.run_desktop_action(app, services, "ai-helper");
  return fail(std::move(message));
}

Result<std::optional<shell::Json>> install(shell::App& app, const Services& services) {
  auto& updates = app.state<Updates>();
  // exchange returns the old value: true means a check or install already holds the flag, so this
  // call fails and leaves it set.
  if (updates.update_busy.exchange(true)) return fail(std::string(kUpdateBusy));
  BusyFlagHold busy(updates.update_busy);

  auto update = stored_update(updates);
  if (!update) return install_failed(app, services, std::string(kCheckFirst));
  update->download_timeout = kDownloadTimeout;
  set_update_status(app, "installing", std::string(kDownloading));

  // A missing make_updater, a failure or a thrown exception all end up reported as a download
  // failure.
  auto updater = updater_step([&]() -> Result<platform::updater::Updater> {
    if (!services.make_updater) return fail("no updater");
    return services.make_updater(kDownloadTimeout);
  });
  if (!updater) return install_failed(app, services, std::string(kDownloadFailed));

  std::uint64_t downloaded = 0;
  auto package = updater_step([&] {
    return updater->download(*update, [&](std::size_t length, std::optional<std::uint64_t> total) {
      downloaded += length;
      set_update_status(app, "installing", download_progress_text(downloaded, total));
    });
  });
  // Verification runs only on a downloaded package.
  if (!package || !updater_step([&] { return updater->verify(*package, *update); }))
    return install_failed(app, services, std::string(kDownloadFailed));

  set_update_status(app, "installing", std::string(kCheckingAssist));
  // The launcher preparation runs as a blocking task holding its own copy of services, and this
  // call waits for it.
  auto prepared = platform::TaskRuntime::join(
      app.tasks().spawn_blocking([services]() -> Result<bool> {
        if (auto done = prepare_update_via_launcher(services); !done) return fail(done.error());
        return true;
      }));
  if (!prepared) return install_failed(app, services, prepared.error());

  set_update_status(app, "installing", std::string(kApplying));
  if (!updater_step([&] { return updater->install(*update, *package); }))
    return install_failed(app, services, std::string(kInstallFailed));

  // The process ends here; `update_busy` stays set and nobody is answered.
  busy.keep_for_restart();
  app.restart();
  // The empty optional tells update_command_call to abandon the reply instead of answering.
  return std::optional<shell::Json>();
}

}  // namespace

// A window without a webview, or whose first webview's URL cannot be read, fails before its label
// is checked.
Status require_updates_window(const shell::Window& window) {
  auto webviews = window.webviews();
  if (webviews.empty()) return fail(std::string(kUpdatesWindowOnly));
  auto url = webviews.front()->url();
  if (!url) return fail(url.error());
  if (window.label() != "updates" || !is_app_page(*url)) return fail(std::string(kUpdatesWindowOnly));
  return {};
}

std::string download_progress_text(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  if (total) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    // Multiplying by 100 before dividing keeps the percentage exact in integers; a count above
    // max/100 saturates instead of overflowing. For example 250 of 1000 bytes gives 25000 / 1000 =
    // 25%.
    std::uint64_t scaled = downloaded > kMax / 100 ? kMax : downloaded * 100;
    // A total of 0 counts as 1, so the division cannot be by zero.
    return "ダウンロード中 " + std::to_string(scaled / std::max<std::uint64_t>(*total, 1)) + "%";
  }
  // Without a total, whole megabytes of 1,000,000 bytes are shown, rounded down: 2,500,000 bytes
  // shows 2 MB.
  return "ダウンロード中 " + std::to_string(downloaded / 1'000'000) + " MB";
}

Result<std::optional<shell::Json>> update_command(const shell::Window& calling_window, shell::App& app,
                                                  const Services& services, std::string_view action) {
  if (auto allowed = require_updates_window(calling_window); !allowed) return fail(allowed.error());
  if (action == "status") return std::optional(update_status_reply(app));
  if (action == "check") {
    // A check starts only when this call wins the flag; otherwise the current status is answered
    // and nothing starts.
    if (!app.state<Updates>().update_busy.exchange(true)) run_update_check(app, services);
    return std::optional(update_status_reply(app));
  }
  if (action == "install") return install(app, services);
  return fail(std::string(kUnknownAction));
}

Result<shell::Json> update_command_call(const Services& services, shell::App& app,
                                        const shell::CommandCall& call) {
  if (!call.window) return fail(call.window.error());
  // A lookup that succeeds but finds no window counts as a call from outside the updates window.
  if (!*call.window) return fail(std::string(kUpdatesWindowOnly));
  auto action = shell::required_arg<std::string>(call.args, "update_command", "action");
  if (!action) return fail(action.error());
  auto answer = update_command(**call.window, app, services, *action);
  if (!answer) return fail(answer.error());
  // No answer means the process is restarting, so nobody is answered.
  if (!*answer) {
    call.reply.abandon();
    return nullptr;
  }
  return std::move(**answer);
}

}  // namespace plenovar::updates
