// The connection settings file ("connection.json" or "connection.local.json"
// in the data folder's "secrets"): its rule for the connection key.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace plenovar {

inline constexpr std::size_t kMaxConnectionSettingsBytes = 65536;
inline constexpr std::string_view kSignInMessage = "Googleで接続してください";
inline constexpr std::string_view kBadSettings = "接続設定を確認してください";

// 16 to 16,383 bytes with no CR and no LF; returned unchanged.
std::optional<std::string> valid_token(std::optional<std::string_view> token);

// The file's verdict for this home URL: the token, or the message.
Result<std::string> token_from_settings(std::string_view bytes, std::string_view home_url);

}  // namespace plenovar
