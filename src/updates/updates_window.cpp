/*
 * Builds the spec for the fixed-size 440×300 "updates" page window and opens it, reusing the
 * window with that label when one exists instead of creating another.
 */
#include "updates/updates_window.h"

#include <string>

#include "app/caller_checks.h"

namespace plenovar::updates {

shell::WindowSpec updates_window_spec() {
  auto spec = app_page_window_spec("updates", std::string(kUpdatesWindowTitle), "updates.html",
                                   {440.0, 300.0});
  spec.resizable = false;
  return spec;
}

Status open_updates_window(shell::App& app) {
  if (auto window = app.get_window("updates")) {
    (void)window->show();
    // A failure to show is ignored; only the focus result is returned.
    return window->set_focus();
  }
  if (auto created = app.create_window(updates_window_spec()); !created) return fail(created.error());
  return {};
}

}  // namespace plenovar::updates
