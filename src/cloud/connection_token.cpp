#include "cloud/connection_token.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/caller_checks.h"
#include "platform/json.h"

namespace plenovar {

namespace {

constexpr std::string_view kNotCloud = "本番画面から接続してください";
constexpr std::string_view kSignIn = "Googleで接続してください";
constexpr std::string_view kBadSettings = "接続設定を確認してください";
constexpr std::string_view kWrongService =
    "本番URLの接続設定が必要です。アプリ内の全機能には読み取り専用を解除したキーを使用してください";

// Reads at most one byte past the limit: enough to tell an oversized file
// without holding all of it.
Result<std::string> read_bounded(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("unreadable");
  std::string bytes(kMaxConnectionSettingsBytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return fail("unreadable");
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(filled);
  return bytes;
}

}  // namespace

std::optional<std::string> valid_token(std::optional<std::string_view> token) {
  if (!token) return std::nullopt;
  if (token->size() < 16 || token->size() > 16383) return std::nullopt;
  if (token->find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  return std::string(*token);
}

Result<std::string> token_from_settings(std::string_view bytes, std::string_view home_url) {
  if (bytes.size() > kMaxConnectionSettingsBytes) return fail(std::string(kBadSettings));
  auto settings = platform::parse_json(bytes);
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
  if (!read_only || !read_only->is_boolean() || read_only->get<bool>())
    return fail(std::string(kWrongService));

  std::optional<std::string_view> token;
  if (const auto* auth = member(*settings, "auth"))
    if (const auto* text = member(*auth, "token"); text && text->is_string())
      token = text->get_ref<const std::string&>();
  auto valid = valid_token(token);
  if (!valid) return fail(std::string(kSignIn));
  return *valid;
}

Result<std::string> desktop_token(const Services& services, const shell::Webview* caller) {
  if (!caller || caller->label() != "cloud") return fail(std::string(kNotCloud));
  auto url = caller->url();
  if (!url) return fail("接続画面を確認できません");
  std::string home = services.home_url();
  if (!is_cloud_page(caller->label(), *url, home)) return fail(std::string(kNotCloud));

  auto data_folder = services.data_dir();
  if (!data_folder) return fail(data_folder.error());
  const char* file_name = services.office_local() ? "connection.local.json" : "connection.json";
  auto path = *data_folder / "secrets" / file_name;

  auto bytes = read_bounded(path);
  if (!bytes) return fail(std::string(kSignIn));
  return token_from_settings(*bytes, home);
}

Result<shell::Json> desktop_token_command(const Services& services, shell::App&,
                                          const shell::CommandCall& call) {
  auto token = desktop_token(services, call.webview.get());
  if (!token) return fail(token.error());
  return shell::Json(*token);
}

}  // namespace plenovar
