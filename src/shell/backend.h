// The window backend of this build, behind one function, so that the
// program's entry names no backend. Which backend a build ships is chosen in
// cmake/shell_backend.cmake; the one of the Linux build is the GTK +
// WebKitGTK window module (shell/window_module.h).
#pragma once

#include <memory>

#include "platform/result.h"
#include "shell/app_context.h"

namespace plenovar::shell {

// Builds the application with the build's backend. Fails with the loader's
// or the backend's description (no module, a module of another version, no
// display).
Result<std::unique_ptr<Application>> build_application(AppBuilder builder, AppContext context);

}  // namespace plenovar::shell
