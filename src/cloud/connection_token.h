// The connection key for the cloud page, read from the per-user settings
// file that the sign-in assist writes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/services.h"
#include "cloud/connection_settings.h"
#include "platform/result.h"
#include "shell/shell.h"

namespace plenovar {

// The `desktop_token` command for its calling webview.
Result<std::string> desktop_token(const Services& services, const shell::Webview* caller);

// `desktop_token` as the dispatcher calls it.
Result<shell::Json> desktop_token_command(const Services& services, shell::App& app,
                                          const shell::CommandCall& call);

}  // namespace plenovar
