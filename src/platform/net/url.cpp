#include "platform/net/url.h"

#include <algorithm>
#include <array>

#include "platform/net/url_host.h"

namespace plenovar::platform {

namespace {

// Which characters each part may hold unescaped. Each set leaves out every
// character that the standard escapes in that part, and more: the reader
// refuses what it does not need rather than follow each part's own rules.
enum CharClass : unsigned {
  kSegment = 1,    // a path segment
  kQuery = 2,
  kFragment = 4,
  kUserinfo = 8,
  kOpaquePath = 16,  // "about:blank", "data:…", "blob:…"
  kSchemeRest = 32,  // after the first letter of a scheme
};

constexpr std::array<unsigned, 128> char_classes() {
  std::array<unsigned, 128> table{};
  auto add = [&table](std::string_view chars, unsigned classes) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= classes;
  };
  constexpr unsigned kAllParts = kSegment | kQuery | kFragment | kUserinfo | kOpaquePath;
  add("abcdefghijklmnopqrstuvwxyz0123456789", kAllParts | kSchemeRest);
  add("ABCDEFGHIJKLMNOPQRSTUVWXYZ", kAllParts);
  add("-.", kAllParts | kSchemeRest);
  add("+", kAllParts | kSchemeRest);
  add("_~!$&()*,", kAllParts);
  add("'", kSegment | kFragment | kUserinfo | kOpaquePath);  // a special URL's query escapes it
  add(";=:@", kSegment | kQuery | kFragment | kOpaquePath);
  add("/", kQuery | kFragment | kOpaquePath);
  add("?", kQuery | kFragment);
  return table;
}

constexpr auto kCharClasses = char_classes();

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Every character in the class, or "%" with two hex digits.
bool all_in(std::string_view text, CharClass allowed) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return false;
      i += 2;
    } else if (c >= kCharClasses.size() || !(kCharClasses[c] & allowed)) {
      return false;
    }
  }
  return true;
}

bool is_special(std::string_view scheme) {
  return default_port(scheme).has_value() || scheme == "file";
}

bool is_scheme(std::string_view text) {
  if (text.empty() || text[0] < 'a' || text[0] > 'z') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < kCharClasses.size() && (kCharClasses[u] & kSchemeRest);
  });
}

// "." and "..", also written with "%2e", are resolved away by the
// standard, so a path that holds one is not in serialised form.
bool is_dot_segment(std::string_view segment) {
  std::string plain;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment.substr(i, 3) == "%2e" || segment.substr(i, 3) == "%2E") {
      plain += '.';
      i += 2;
    } else {
      plain += segment[i];
    }
  }
  return plain == "." || plain == "..";
}

// "/" followed by segments; the empty path only where allowed.
bool is_serialised_path(std::string_view path, bool may_be_empty) {
  if (path.empty()) return may_be_empty;
  if (path[0] != '/') return false;
  std::size_t start = 1;
  for (;;) {
    auto slash = path.find('/', start);
    auto segment = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (!all_in(segment, kSegment) || is_dot_segment(segment)) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// The digits of a port as the standard writes them: no leading zero, at
// most 65535, and never the scheme's default.
Result<std::uint16_t> read_port(std::string_view digits, std::string_view scheme) {
  if (digits.empty() || digits.size() > 5 || (digits.size() > 1 && digits[0] == '0') ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return fail("port not in serialised form");
  unsigned value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value > 65535 || default_port(scheme) == value) return fail("port not in serialised form");
  return static_cast<std::uint16_t>(value);
}

// user [":" password] "@" host [":" port], all in serialised form.
Status read_authority(std::string_view authority, Url& url) {
  const bool special = is_special(url.scheme);
  if (url.scheme == "file") {
    // "file://localhost/" and "file://host/" take readings of their own.
    if (!authority.empty()) return fail("file URL with a host");
    return {};
  }
  if (auto at = authority.find('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    auto colon = userinfo.find(':');
    url.user = userinfo.substr(0, colon);
    if (colon != std::string_view::npos) url.password = userinfo.substr(colon + 1);
    // An empty password, or an empty user without one, is not written.
    if ((url.password && url.password->empty()) || (url.user.empty() && !url.password) ||
        !all_in(url.user, kUserinfo) || !all_in(url.password.value_or(""), kUserinfo))
      return fail("user info not in serialised form");
  }
  // A bracketed IPv6 address holds colons of its own.
  auto colon = authority.find(':', authority.starts_with('[') ? authority.find(']') : 0);
  url.host = authority.substr(0, colon);
  if (colon != std::string_view::npos) {
    auto port = read_port(authority.substr(colon + 1), url.scheme);
    if (!port) return fail(port.error());
    url.port = *port;
  }
  bool host_ok = special ? is_serialised_special_host(url.host) : is_serialised_opaque_host(url.host);
  if (!host_ok) return fail("host not in serialised form");
  return {};
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

Result<Url> Url::parse(std::string_view text) {
  Url url;
  auto colon = text.find(':');
  if (colon == std::string_view::npos || !is_scheme(text.substr(0, colon)))
    return fail("no scheme in serialised form");
  url.scheme = text.substr(0, colon);
  std::string_view rest = text.substr(colon + 1);

  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
    if (!all_in(*url.fragment, kFragment)) return fail("fragment not in serialised form");
  }
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    url.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
    if (!all_in(*url.query, kQuery)) return fail("query not in serialised form");
  }

  const bool special = is_special(url.scheme);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    if (auto read = read_authority(rest.substr(0, slash), url); !read) return fail(read.error());
    url.path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    // A special URL always has a path; another one may have none.
    if (!is_serialised_path(url.path, !special)) return fail("path not in serialised form");
    return url;
  }
  // A special URL is written with "//" and a host (or "file:///").
  if (special) return fail("special URL without an authority");
  url.path = rest;
  if (rest.starts_with('/')) {
    if (!is_serialised_path(url.path, false)) return fail("path not in serialised form");
  } else if (!all_in(rest, kOpaquePath)) {
    return fail("opaque path not in serialised form");
  } else if (url.scheme == "blob" && !Url::parse(rest)) {
    // A blob URL takes its origin from the URL in its path, so it is read
    // only when that one is.
    return fail("blob URL without a readable URL inside");
  }
  return url;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (is_special(scheme) || !host.empty()) {
    out += "//";
    if (!user.empty() || password) out += user + (password ? ":" + *password : "") + "@";
    out += host;
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

bool Url::has_opaque_origin() const { return origin() == "null"; }

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob URL belongs to the http or https document that made it.
    auto inner = Url::parse(path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (!default_port(scheme)) return "null";
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

}  // namespace plenovar::platform
