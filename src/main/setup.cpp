#include "main/setup.h"

#include "main/desktop_actions.h"
#include "runtime/runtime_lock.h"

namespace plenovar {

Status setup_app(shell::App& app, const Services& services, std::span<char* const> /*args*/) {
  auto dir = services.install_dir();
  if (!dir) return fail(dir.error());

  if (runtime::runtime_is_ready(*dir)) {
    // The action's own message is shown nowhere; only failure matters here.
    if (!run_desktop_action(app, services, "cloud")) {
      if (auto home = app.get_window("home")) {
        (void)home->show();
        (void)home->set_focus();
      }
    }
    return {};
  }

  // Until the runtime window exists the settings window stands in for it,
  // so the user is never left with no window at all.
  if (auto home = app.get_window("home")) {
    (void)home->show();
    (void)home->set_focus();
  }
  return {};
}

}  // namespace plenovar
