#include "main/setup.h"

#include <cstdio>
#include <exception>

#include "actions/desktop_actions.h"
#include "ai/screen_moves.h"
#include "app/runtime_lock.h"
#include "approvals/approvals.h"
#include "main/command_line.h"
#include "runtime/runtime_window.h"
#include "updates/update_status.h"

namespace plenovar {

namespace {

// The first window of a prepared install: "cloud", or "home" shown and
// focused when "cloud" fails. In office-local mode "cloud" waits for the
// office PC server, so this runs as a task: the event loop stays free for
// the windows it opens meanwhile.
void open_cloud_or_show_home(shell::App& app, const Services& services) {
  try {
    // The action's own message is shown nowhere; only failure matters here.
    if (!run_desktop_action(app, services, "cloud")) {
      if (auto home = app.get_window("home")) {
        (void)home->show();
        (void)home->set_focus();
      }
    }
  } catch (const std::exception& e) {
    // A broken invariant here is one of set-up's, which ends start-up.
    std::fprintf(stderr, "set-up failed: %s\n", e.what());
    app.exit(101);
  } catch (...) {
    std::fprintf(stderr, "set-up failed\n");
    app.exit(101);
  }
}

}  // namespace

Status setup_app(shell::App& app, const Services& services, std::span<char* const> args) {
  if (auto started = start_screen_move_watcher(app, services); !started) return started;
  ApprovalWatchSettings approvals;
  approvals.pause = services.thread_pause;
  if (auto watcher = services.start_watcher([&app, approvals] { watch_approvals(app, approvals); }); !watcher)
    return fail(watcher.error());
  app.tasks().spawn([&app, services] { updates::check_updates_at_startup(app, services); });
  if (has_switch(args, kCheckForUpdatesSwitch)) {
    if (!services.open_updates_window) return fail("the updates window is not available");
    return services.open_updates_window(app);
  }

  auto dir = services.install_dir();
  if (!dir) return fail(dir.error());

  if (runtime::runtime_is_ready(*dir)) {
    app.tasks().spawn([&app, services] { open_cloud_or_show_home(app, services); });
    return {};
  }

  return runtime::open_runtime_window(app, services, *dir);
}

}  // namespace plenovar
