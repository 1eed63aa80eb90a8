#include "cloud/connection_token.h"

#include "app/caller_checks.h"
#include "cloud/connection_settings.h"
#include "platform/fs/outside_files.h"

namespace plenovar {

namespace {

constexpr std::string_view kNotCloud = "本番画面から接続してください";

}  // namespace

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

  // Runs on the UI thread: a FIFO so named is refused, not waited on, and
  // an oversized file is refused by its size before it is read.
  auto bytes = platform::read_outside_file(path, kMaxConnectionSettingsBytes);
  if (!bytes && bytes.error().refusal == platform::OutsideFileRefusal::too_large)
    return fail(std::string(kBadSettings));
  if (!bytes) return fail(std::string(kSignInMessage));
  return token_from_settings(*bytes, home);
}

Result<shell::Json> desktop_token_command(const Services& services, shell::App&,
                                          const shell::CommandCall& call) {
  auto token = desktop_token(services, call.webview.get());
  if (!token) return fail(token.error());
  return shell::Json(*token);
}

}  // namespace plenovar
