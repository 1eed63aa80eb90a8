// The messages between a guarded view and the part of the navigation guard
// that runs in the view's web process (shell/gtk/web_process). Both sides
// are built from this one header.
#pragma once

namespace plenovar::shell::gtk {

// Web process -> view, once per page when the web process starts it: the
// guard's web-process half is running for this view.
inline constexpr const char* kNavigationGuardReady = "plenovar-navigation-guard-ready";

// View -> web process, for every navigation of a guarded view, just before
// the view lets the engine go on with it. Parameters "(sb)": the address and
// whether the guard allows it.
inline constexpr const char* kNavigationVerdict = "plenovar-navigation-verdict";
inline constexpr const char* kNavigationVerdictType = "(sb)";

}  // namespace plenovar::shell::gtk
