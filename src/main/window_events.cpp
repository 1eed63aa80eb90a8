#include "main/window_events.h"

#include <initializer_list>
#include <string_view>

#include "actions/desktop_actions.h"
#include "ai/inline_layout.h"
#include "app/managed_states.h"

namespace plenovar {

namespace {

bool any_window_shown(shell::App& app, std::initializer_list<std::string_view> labels) {
  for (auto label : labels)
    if (auto window = app.get_window(label); window && window->is_visible().value_or(true)) return true;
  return false;
}

}  // namespace

void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
  const std::string label = window.label();
  using Kind = shell::WindowEventKind;

  if (label == "ai") {
    if (event.kind == Kind::CloseRequested) {
      event.prevent_close();
      (void)window.hide();
    }
    return;
  }
  if (label == "cloud") {
    if (event.kind == Kind::Resized) (void)layout_inline_panel(app);
    if (event.kind == Kind::Destroyed) {
      kill_tracked_children(app.state<Processes>());
      app.exit(0);
    }
    return;
  }
  if ((label == "home" || label == "runtime") && event.kind == Kind::Destroyed) {
    if (!app.get_window("cloud")) app.exit(0);
  }
  // Opened by --check-for-updates, "updates" may be all the user sees: its
  // end must not leave a process behind that only the hidden "home" keeps.
  // Opened beside another window (the start-up check finding an update
  // while "runtime" prepares, or with "home" shown), it ends nothing.
  if (label == "updates" && event.kind == Kind::Destroyed) {
    if (!app.get_window("cloud") && !any_window_shown(app, {"home", "runtime", "approval"}))
      app.exit(0);
  }
}

}  // namespace plenovar
