#include "updates/updates_window.h"

#include <string>

#include "main/caller_checks.h"

namespace plenovar::updates {

shell::WindowSpec updates_window_spec() {
  shell::WindowSpec spec;
  spec.label = "updates";
  spec.title = std::string(kUpdatesWindowTitle);
  spec.inner_size = {440.0, 300.0};
  spec.resizable = false;
  spec.webview.label = spec.label;
  spec.webview.address = shell::PageAddress::app_page("updates.html");
  spec.webview.navigation_guard = [](const std::string& url) { return allow_app_pages(url); };
  return spec;
}

Status open_updates_window(shell::App& app) {
  if (auto window = app.get_window("updates")) {
    (void)window->show();
    return window->set_focus();
  }
  if (auto created = app.create_window(updates_window_spec()); !created) return fail(created.error());
  return {};
}

}  // namespace plenovar::updates
