// The connection key for the cloud page, read from the per-user settings
// file that the sign-in assist writes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/services.h"
#include "platform/result.h"
#include "shell/shell.h"

namespace plenovar {

inline constexpr std::size_t kMaxConnectionSettingsBytes = 65536;

// 16 to 16,383 bytes with no CR and no LF; returned unchanged.
std::optional<std::string> valid_token(std::optional<std::string_view> token);

// The file's verdict for this home URL: the token, or the message.
Result<std::string> token_from_settings(std::string_view bytes, std::string_view home_url);

// The `desktop_token` command for its calling webview.
Result<std::string> desktop_token(const Services& services, const shell::Webview* caller);

// `desktop_token` as the dispatcher calls it.
Result<shell::Json> desktop_token_command(const Services& services, shell::App& app,
                                          const shell::CommandCall& call);

}  // namespace plenovar
