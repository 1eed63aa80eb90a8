/*
 * Turns an app-page address into the page store's path, picks a content type from the path's
 * extension, and widens a Content-Security-Policy text with script hash sources. All of this is
 * plain string work except the percent-decoding, which GLib does. For each request, the scheme
 * handler uses the path first, then the type and the policy.
 */
#include "shell/gtk/app_page_answers.h"

#include <array>
#include <utility>

#include <glib.h>

#include "platform/net/url.h"
#include "shell/permissions.h"
#include "shell/shell.h"

namespace plenovar::shell::gtk {

namespace {

// The extension comes from the last path segment only. "/a.b/c" gives "", "x.tar.gz" gives "gz",
// and a trailing dot gives "".
std::string_view extension_of(std::string_view path) {
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The name is the text before the first space after trimming, so " script-src 'self'" gives
// "script-src".
std::string_view directive_name(std::string_view directive) {
  directive = trim(directive);
  return directive.substr(0, directive.find(' '));
}

}  // namespace

std::optional<std::string> app_page_path(std::string_view text) {
  auto url = platform::Url::parse(text);
  if (!url || !is_app_page_url(*url)) return std::nullopt;
  // The store is keyed by the address's path, leading "/" included.
  std::string path = url->path.empty() ? "/" : url->path;
  // GLib returns null for a malformed escape, and such an address then has no page path.
  char* decoded = g_uri_unescape_string(path.c_str(), nullptr);
  if (!decoded) return std::nullopt;
  std::string out(decoded);
  g_free(decoded);
  return out;
}

std::string content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"ico", "image/x-icon"},
      {"jpg", "image/jpeg"},
      {"woff2", "font/woff2"},
      {"txt", "text/plain; charset=utf-8"},
  }};
  auto extension = extension_of(path);
  // Matching is exact and case-sensitive, so "logo.PNG" falls through to application/octet-stream.
  for (const auto& [known, type] : kTypes)
    if (extension == known) return std::string(type);
  return "application/octet-stream";
}

bool is_html_path(std::string_view path) {
  auto extension = extension_of(path);
  return extension == "html" || extension == "htm";
}

std::string policy_with_script_hashes(std::string_view policy,
                                      const std::vector<std::string>& hashes) {
  std::string extra;
  for (const auto& hash : hashes) extra += " " + hash;
  // With no hashes the policy is returned unchanged.
  if (extra.empty()) return std::string(policy);

  std::string out;
  bool found = false;
  std::size_t start = 0;
  // The `<=` lets an empty policy pass through once. Each directive and ";" is copied as written,
  // so only the first script-src changes. For example, "default-src 'self'; script-src 'self' "
  // with hash 'h' becomes "default-src 'self'; script-src 'self' 'h'".
  while (start <= policy.size()) {
    auto end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    auto directive = policy.substr(start, end - start);
    out += directive;
    if (!found && directive_name(directive) == "script-src") {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += extra;
      found = true;
    }
    if (end == policy.size()) break;
    out += ';';
    start = end + 1;
  }
  // An empty policy gains "script-src 'h'" without a leading "; ".
  if (!found) out += std::string(out.empty() ? "" : "; ") + "script-src" + extra;
  return out;
}

}  // namespace plenovar::shell::gtk
