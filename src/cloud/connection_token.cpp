#include "cloud/connection_token.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/caller_checks.h"
#include "cloud/connection_settings.h"

namespace plenovar {

namespace {

constexpr std::string_view kNotCloud = "本番画面から接続してください";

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
