// The command permission table and the admission test the shell applies to
// every page call before the command handler sees it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/url.h"
#include "platform/result.h"

namespace plenovar::shell {

// A remote URL pattern after normalisation: scheme and host exact, the port
// exact where the pattern names one, path/query/fragment as glob patterns
// ("*" for any).
struct UrlPattern {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path = "*";
  std::string query = "*";
  std::string fragment = "*";

  static Result<UrlPattern> parse(std::string_view pattern);
  bool matches(std::string_view url) const;
  bool matches(const platform::Url& url) const;
};

struct CommandGrant {
  std::optional<UrlPattern> remote;  // nothing: local (the app pages)
  std::vector<std::string> window_labels;
  std::vector<std::string> webview_labels;
};

struct PermissionTable {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> grants;
};

// Whether a URL is one of the shell's app pages: on the one origin at which
// this backend serves the page store ("plenovar://localhost", no port, no
// user info), with any path, query and fragment.
bool is_app_page_url(std::string_view url);
bool is_app_page_url(const platform::Url& url);

// Whether two addresses agree on scheme, host and port. An address without
// a host (about:, data:) agrees with none: its origin is its own.
bool same_origin(std::string_view a, std::string_view b);
bool same_origin(const platform::Url& a, const platform::Url& b);

struct CallerPage {
  std::string_view command;
  std::string_view webview_label;
  std::string_view window_label;
  std::string_view url;
  // The reading of `url` where the caller already has one; else it is read
  // here.
  const platform::Url* reading = nullptr;
};

bool admits(const PermissionTable& table, const CallerPage& caller);

// The shell's refusal text for a call the table does not admit.
std::string refusal_message(std::string_view command);

}  // namespace plenovar::shell
