// Builds the application on GTK 3 + WebKitGTK 4.1.
#pragma once

#include <memory>

#include "platform/result.h"
#include "shell/app_context.h"

namespace plenovar::shell::gtk {

// Opens the display and prepares the web context. Fails with the shell's
// description when no display can be opened.
Result<std::unique_ptr<Application>> build_application(AppBuilder builder, AppContext context);

}  // namespace plenovar::shell::gtk
