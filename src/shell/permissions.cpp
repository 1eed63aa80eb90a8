#include "shell/permissions.h"

#include <algorithm>

#include "platform/net/url.h"
#include "shell/glob.h"
#include "shell/shell.h"

namespace plenovar::shell {

namespace {

// A part that the pattern leaves out or empty (and a path of just "/")
// stands for any value.
std::string wildcard_if_empty(const std::optional<std::string>& part) {
  return part && !part->empty() ? *part : "*";
}

bool any_label_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return glob_matches(pattern, label); });
}

}  // namespace

Result<UrlPattern> UrlPattern::parse(std::string_view text) {
  auto url = platform::Url::parse(text);
  if (!url) return fail("invalid URL pattern `" + std::string(text) + "`: " + url.error());
  if (url->host.empty()) return fail("URL pattern without a host: " + std::string(text));
  UrlPattern pattern;
  pattern.scheme = url->scheme;
  pattern.host = url->host;
  pattern.port = url->port;
  pattern.path = url->path.empty() || url->path == "/" ? "*" : url->path;
  pattern.query = wildcard_if_empty(url->query);
  pattern.fragment = wildcard_if_empty(url->fragment);
  return pattern;
}

bool UrlPattern::matches(std::string_view text) const {
  auto url = platform::Url::parse(text);
  return url && matches(*url);
}

bool UrlPattern::matches(const platform::Url& url) const {
  // A pattern that names no port admits only the scheme's default port.
  return url.scheme == scheme && url.host == host && url.port == port &&
         glob_matches(path, url.path) && glob_matches(query, url.query.value_or("")) &&
         glob_matches(fragment, url.fragment.value_or(""));
}

bool is_app_page_url(std::string_view text) {
  auto url = platform::Url::parse(text);
  return url && is_app_page_url(*url);
}

bool is_app_page_url(const platform::Url& url) {
  // Exactly the origin this backend serves the page store at: another port
  // or any user info is another origin, whatever its host.
  return url.scheme == kAppScheme && url.host == kAppHost && !url.port && url.user.empty() &&
         !url.password;
}

bool same_origin(std::string_view a, std::string_view b) {
  auto first = platform::Url::parse(a);
  auto second = platform::Url::parse(b);
  return first && second && same_origin(*first, *second);
}

bool same_origin(const platform::Url& a, const platform::Url& b) {
  return !a.host.empty() && a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

bool admits(const PermissionTable& table, const CallerPage& caller) {
  auto grants = table.grants.find(caller.command);
  if (grants == table.grants.end()) return false;
  std::optional<platform::Url> read_here;
  const platform::Url* url = caller.reading;
  if (!url) {
    auto parsed = platform::Url::parse(caller.url);
    // An address with no reading is no app page and matches no pattern.
    if (!parsed) return false;
    url = &read_here.emplace(std::move(*parsed));
  }
  bool local = is_app_page_url(*url);
  for (const auto& grant : grants->second) {
    bool context_matches =
        grant.remote ? !local && grant.remote->matches(*url) : local;
    if (!context_matches) continue;
    if (any_label_matches(grant.webview_labels, caller.webview_label) ||
        any_label_matches(grant.window_labels, caller.window_label))
      return true;
  }
  return false;
}

std::string refusal_message(std::string_view command) {
  return "command " + std::string(command) + " is not allowed for this page";
}

}  // namespace plenovar::shell
