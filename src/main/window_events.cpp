#include "main/window_events.h"

#include <array>
#include <string_view>

#include "actions/desktop_actions.h"
#include "ai/inline_layout.h"
#include "app/managed_states.h"

namespace plenovar {

namespace {

// The labels of the program's windows ("ai-inline" is a webview, not one).
constexpr std::array<std::string_view, 6> kWindowLabels = {"home",     "cloud",   "ai",
                                                           "approval", "runtime", "updates"};

bool another_window_shown(shell::App& app, std::string_view gone) {
  for (auto label : kWindowLabels) {
    if (label == gone) continue;
    // A window whose state cannot be read is being closed itself.
    if (auto window = app.get_window(label); window && window->is_visible().value_or(false))
      return true;
  }
  return false;
}

// Whether the end of the window `gone` ends the program; the one place that
// decides it, the cloud window's own end aside (it always does). While the
// cloud window exists nothing else does. Without it, the settings and
// runtime windows end the program whenever they go; any other window ends
// it when no window of the program is left shown, since a hidden one (the
// "home" that --check-for-updates keeps) comes back only with the cloud
// window, and a process that nobody sees could not be ended by anyone.
bool ends_the_program(shell::App& app, std::string_view gone) {
  if (app.get_window("cloud")) return false;
  if (gone == "home" || gone == "runtime") return true;
  return !another_window_shown(app, gone);
}

}  // namespace

void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
  const std::string label = window.label();
  using Kind = shell::WindowEventKind;

  if (label == "ai" && event.kind == Kind::CloseRequested) {
    event.prevent_close();
    (void)window.hide();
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
  if (event.kind == Kind::Destroyed && ends_the_program(app, label)) app.exit(0);
}

}  // namespace plenovar
