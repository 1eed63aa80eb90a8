// URL patterns of the permission table and the app-page test: a match
// always means the scheme, host and port the pattern names.
#include <array>
#include <string>

#include "platform/net/url.h"
#include "shell/glob.h"
#include "shell/permissions.h"
#include "shell/shell.h"
#include "support/fuzz_input.h"

namespace {

using plenovar::platform::Url;
using plenovar::shell::UrlPattern;

// The fuzzer's own pattern, then the three of the permission table.
void check_match(const UrlPattern& pattern, std::string_view text) {
  using plenovar::fuzz::require;
  using plenovar::shell::glob_matches;
  if (!pattern.matches(text)) return;
  auto url = Url::parse(text);
  require(url.has_value(), "only a URL read can match");
  require(url->scheme == pattern.scheme && url->host == pattern.host && url->port == pattern.port,
          "a match has the pattern's scheme, host and port");
  require(glob_matches(pattern.path, url->path), "a match has a path the pattern allows");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  static const std::array<UrlPattern, 3> kTable = {
      *UrlPattern::parse("https://schedule.example.jp/*"), *UrlPattern::parse("http://127.0.0.1:8768/*"),
      *UrlPattern::parse("http://127.0.0.1:8767/")};
  auto [pattern_text, url_text] = fuzz::split_at_nul(fuzz::as_text(data, size));
  if (auto pattern = UrlPattern::parse(pattern_text)) check_match(*pattern, url_text);
  for (const auto& pattern : kTable) check_match(pattern, url_text);

  if (shell::is_app_page_url(url_text)) {
    auto url = Url::parse(url_text);
    fuzz::require(url && url->scheme == shell::kAppScheme && url->host == shell::kAppHost &&
                      !url->port && url->user.empty() && !url->password,
                  "an app page is on the origin the shell serves");
  }
  return 0;
}
