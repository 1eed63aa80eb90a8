/*
 * Parses URL text with GLib's GUri into a Url and serialises its origin. The scheme and host are
 * lower-cased, and a default port is dropped, so that two spellings of the same origin give the
 * same text. `default_port` decides both which schemes need a host and which have an opaque
 * origin.
 */
#include "platform/url.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace plenovar::platform {

namespace {

// GUri is reference-counted, so the unique_ptr drops its reference instead of deleting.
struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string text_or_empty(const char* text) { return text ? text : ""; }

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

Result<Url> Url::parse(std::string_view text) {
  // g_uri_parse needs a NUL-terminated string, which a string_view does not promise.
  std::string input(text);
  GError* error = nullptr;
  // Keep the text as written (no %-decoding); the scheme-based normalisation
  // folds default ports and empty paths the way the URL standard does.
  std::unique_ptr<GUri, UriDeleter> uri(g_uri_parse(
      input.c_str(),
      static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD |
                             G_URI_FLAGS_SCHEME_NORMALIZE),
      &error));
  if (!uri) {
    std::string message = error ? error->message : "invalid URL";
    // The GError is freed only after its message has been copied out.
    g_clear_error(&error);
    return fail(message);
  }
  Url url;
  url.scheme = lower(text_or_empty(g_uri_get_scheme(uri.get())));
  url.host = lower(text_or_empty(g_uri_get_host(uri.get())));
  int port = g_uri_get_port(uri.get());
  if (port > 0 && port <= 65535 && default_port(url.scheme) != port)
    url.port = static_cast<std::uint16_t>(port);
  url.path = text_or_empty(g_uri_get_path(uri.get()));
  if (const char* query = g_uri_get_query(uri.get())) url.query = query;
  if (const char* fragment = g_uri_get_fragment(uri.get())) url.fragment = fragment;
  url.user = text_or_empty(g_uri_get_user(uri.get()));
  if (const char* password = g_uri_get_password(uri.get())) url.password = password;
  // Only the special schemes need a host, so a URL such as "mailto:x" passes with an empty host.
  if (default_port(url.scheme) && url.host.empty()) return fail("URL without a host");
  return url;
}

// Any scheme without a default port has an opaque origin.
bool Url::has_opaque_origin() const { return !default_port(scheme).has_value(); }

std::string Url::origin() const {
  if (has_opaque_origin()) return "null";
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

}  // namespace plenovar::platform
