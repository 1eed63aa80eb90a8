/*
 * Keeps the updates page's last status and its stored update in the app's Updates state, each
 * behind its own lock, and runs the check that fills both. run_update_check posts "checking", asks
 * an updater built with a 20-second timeout, then posts "available", "current" or "error" and, on
 * success, replaces the stored update with the answer. update_status_reply copies the status and
 * adds can_install from the stored update. Every lock taken here is checked, and a poisoned one
 * makes the call throw. check_updates_at_startup wins the busy flag itself before calling
 * run_update_check, which releases it.
 */
#include "updates/update_status.h"

#include <chrono>
#include <stdexcept>

#include "build_settings.h"
#include "updates/busy_flag.h"

namespace plenovar::updates {

namespace {

constexpr std::chrono::milliseconds kCheckTimeout = std::chrono::seconds(20);

// A lock left poisoned by a failed holder is a broken invariant: the
// operation that meets it ends.
template <class Guard>
void ensure_sound(const Guard& guard) {
  if (guard.poisoned()) throw std::runtime_error("poisoned lock: another task failed inside");
}

}  // namespace

std::string available_message(const platform::updater::Update& update) {
  return "バージョン " + update.version + " に更新できます。\n" + update.body;
}

std::string current_message(std::string_view running_version) {
  return "最新バージョンです（" + std::string(running_version) + "）";
}

void set_update_status(shell::App& app, std::string_view state, std::string message) {
  shell::Json status = {{"state", std::string(state)}, {"message", std::move(message)}};
  auto last = app.state<Updates>().last_status.lock();
  ensure_sound(last);
  *last = std::move(status);
}

shell::Json update_status_reply(shell::App& app) {
  auto& updates = app.state<Updates>();
  shell::Json reply;
  {
    auto last = updates.last_status.lock();
    ensure_sound(last);
    reply = *last;
  }
  // Only an object gets can_install; any other status is handed back unchanged.
  if (!reply.is_object()) return reply;
  bool stored = false;
  {
    auto pending = updates.pending_update.lock();
    ensure_sound(pending);
    stored = pending->has_value();
  }
  reply["can_install"] = stored;
  return reply;
}

bool run_update_check(shell::App& app, const Services& services) {
  auto& updates = app.state<Updates>();
  // Cleared after the status and the stored update, or by whatever ends the
  // check early.
  BusyFlagHold busy(updates.update_busy);
  set_update_status(app, "checking", std::string(kChecking));

  // Fails when no updater factory is set or the updater cannot be built; otherwise it yields the
  // check's answer, an update or nothing.
  auto answer = updater_step([&]() -> Result<std::optional<platform::updater::Update>> {
    if (!services.make_updater) return fail("no updater");
    auto updater = services.make_updater(kCheckTimeout);
    if (!updater) return fail(updater.error());
    return updater->check();
  });

  bool found = false;
  if (answer) {
    found = answer->has_value();
    if (found)
      set_update_status(app, "available", available_message(**answer));
    else
      set_update_status(app, "current", current_message(build::kVersion));
    // On success the stored update is replaced even when nothing was found, which clears an older
    // one; on failure it is left as it was, so can_install keeps its earlier value.
    auto pending = updates.pending_update.lock();
    ensure_sound(pending);
    *pending = std::move(*answer);
  } else {
    // The cause stays out of the status: the page has one message for all.
    set_update_status(app, "error", std::string(kCheckFailed));
  }
  return found;
}

void check_updates_at_startup(shell::App& app, const Services& services) {
  // exchange returns the old value: true means a check or install holds the flag and this start-up
  // check is skipped; false means this call now holds it, as run_update_check requires.
  if (app.state<Updates>().update_busy.exchange(true)) return;
  if (run_update_check(app, services) && services.open_updates_window)
    (void)services.open_updates_window(app);
}

}  // namespace plenovar::updates
