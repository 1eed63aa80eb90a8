// The one symbol the window module exports; see shell/window_module.h.
#include <cstring>
#include <string>

#include "build_settings.h"
#include "shell/gtk/gtk_app.h"
#include "shell/window_module.h"

// Answers through *built. The builder and context are moved into build_application only when the
// version string handed in equals the program's own byte for byte; otherwise both are left
// untouched.
extern "C" __attribute__((visibility("default"))) void plenovar_build_window_application(
    const char* version, plenovar::shell::AppBuilder* builder, plenovar::shell::AppContext* context,
    plenovar::shell::BuiltApplication* built) {
  // On a mismatch the failure names both versions, the module's first and the caller's second.
  if (std::strcmp(version, plenovar::build::kVersion) != 0) {
    *built = plenovar::fail(std::string("the window module is version ") + plenovar::build::kVersion +
                            ", the program " + version);
    return;
  }
  *built = plenovar::shell::gtk::build_application(std::move(*builder), std::move(*context));
}

// The entry's type is the loader's.
static_assert(std::is_same_v<decltype(&plenovar_build_window_application), plenovar::shell::WindowModuleEntry>);
