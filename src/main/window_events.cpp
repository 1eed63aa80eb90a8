#include "main/window_events.h"

#include "main/managed_states.h"

namespace plenovar {

namespace {

// Kills every tracked child in list order; a poisoned list is left alone.
// The list is neither emptied nor waited on: the process is about to end.
void kill_tracked_children(Processes& processes) {
  auto children = processes.children.lock();
  if (children.poisoned()) return;
  for (auto& child : *children)
    if (child) (void)child->kill();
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
