#include "main/window_events.h"

#include "actions/desktop_actions.h"
#include "ai/inline_layout.h"
#include "app/managed_states.h"

namespace plenovar {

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
}

}  // namespace plenovar
