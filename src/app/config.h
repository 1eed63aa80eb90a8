// The compiled configuration: the application context from which the shell
// is built, and the permission table that the shell applies to page calls.
#pragma once

#include <string>

#include "app/page_assets.h"
#include "shell/app_context.h"
#include "app/permission_table.h"

namespace plenovar {

inline constexpr char kIdentifier[] = "jp.plenovar.cloud";

// Builds the whole context, taking the page store over. Throws
// std::runtime_error when a permission pattern does not parse; start-up
// then ends with exit code 101.
shell::AppContext build_context(PageAssets pages);

// The parts of the context, one job each.
shell::WindowSpec home_window_spec();
std::string content_security_policy();
shell::Json updater_settings();
shell::Icon default_window_icon();

}  // namespace plenovar
