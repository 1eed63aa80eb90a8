/*
 * Decides whether a settings file yields a usable key for this home URL. The checks run in order
 * (parse, base_url, read_only, then token), so a file for another service or with a read-only key
 * gets the service message even when its token is fine.
 */
#include "cloud/connection_settings.h"

#include "platform/text/json.h"

namespace plenovar {

namespace {

constexpr std::string_view kWrongService =
    "本番URLの接続設定が必要です。アプリ内の全機能には読み取り専用を解除したキーを使用してください";

}  // namespace

std::optional<std::string> valid_token(std::optional<std::string_view> token) {
  if (!token) return std::nullopt;
  // Both bounds are inclusive: 16 and 16383 bytes pass, while 15 and 16384 fail.
  if (token->size() < 16 || token->size() > 16383) return std::nullopt;
  if (token->find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  return std::string(*token);
}

Result<std::string> token_from_settings(std::string_view bytes, std::string_view home_url) {
  auto settings = platform::parse_json(bytes, {kMaxConnectionSettingsBytes});
  if (!settings) return fail(std::string(kBadSettings));
  auto member = [&](const nlohmann::json& object, const char* key) -> const nlohmann::json* {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
  };

  const auto* base_url = member(*settings, "base_url");
  if (!base_url || !base_url->is_string()) return fail(std::string(kWrongService));
  std::string_view base = base_url->get_ref<const std::string&>();
  while (base.ends_with('/')) base.remove_suffix(1);
  if (base != home_url) return fail(std::string(kWrongService));

  const auto* read_only = member(*settings, "read_only");
  // A missing, non-boolean or true read_only is refused alike.
  if (!read_only || !read_only->is_boolean() || read_only->get<bool>())
    return fail(std::string(kWrongService));

  std::optional<std::string_view> token;
  // A missing auth, a non-object auth or a non-string token leaves no token, which ends in the
  // sign-in message.
  if (const auto* auth = member(*settings, "auth"))
    if (const auto* text = member(*auth, "token"); text && text->is_string())
      token = text->get_ref<const std::string&>();
  auto valid = valid_token(token);
  if (!valid) return fail(std::string(kSignInMessage));
  return *valid;
}

}  // namespace plenovar
