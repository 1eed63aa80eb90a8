#include "platform/net/url.h"

#include <algorithm>
#include <iterator>

#include "platform/net/url_host.h"
#include "platform/net/url_path.h"

namespace plenovar::platform {

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Characters that user info may hold unescaped in its serialised form: the
// standard escapes every other one there.
bool is_userinfo_char(char c) {
  constexpr std::string_view kMarks = "-._~!$&'()*,+";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kMarks.find(c) != std::string_view::npos;
}

bool is_serialised_userinfo(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return false;
      i += 2;
    } else if (!is_userinfo_char(text[i])) {
      return false;
    }
  }
  return true;
}

bool is_special(std::string_view scheme) {
  return default_port(scheme).has_value() || scheme == "file";
}

bool is_scheme(std::string_view text) {
  return !text.empty() && text[0] >= 'a' && text[0] <= 'z' &&
         std::all_of(text.begin() + 1, text.end(), is_scheme_char);
}

// Well-formed UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80   ? 1
                         : lead < 0xC2 ? 0
                         : lead < 0xE0 ? 2
                         : lead < 0xF0 ? 3
                         : lead < 0xF5 ? 4
                                       : 0;
    if (length == 0 || i + length > text.size()) return false;
    auto second = static_cast<unsigned char>(length > 1 ? text[i + 1] : 0x80);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
      return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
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
  if (url.scheme == "file") {
    // "file://localhost/" and "file://host/" take readings of their own.
    if (!authority.empty()) return fail("file URL with a host");
    return {};
  }
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    auto colon = userinfo.find(':');
    url.user = userinfo.substr(0, colon);
    if (colon != std::string_view::npos) url.password = userinfo.substr(colon + 1);
    // An empty password, or an empty user without one, is not written.
    if ((url.password && url.password->empty()) || (url.user.empty() && !url.password) ||
        !is_serialised_userinfo(url.user) || !is_serialised_userinfo(url.password.value_or("")))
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
  bool host_ok = is_special(url.scheme) ? is_serialised_special_host(url.host)
                                        : is_serialised_opaque_host(url.host);
  if (!host_ok) return fail("host not in serialised form");
  return {};
}

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_line_feed(char c) { return c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

Result<Url> Url::parse(std::string_view input) {
  if (!is_utf8(input)) return fail("not UTF-8");
  if (!input.empty() && is_c0_or_space(input.front())) return fail("space before the scheme");
  // As the standard does before it reads anything: trailing controls and
  // spaces go, and so do tabs and line feeds anywhere.
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string text;
  std::copy_if(input.begin(), input.end(), std::back_inserter(text),
               [](char c) { return !is_tab_or_line_feed(c); });

  Url url;
  auto colon = text.find(':');
  if (colon == std::string::npos || !is_scheme(std::string_view(text).substr(0, colon)))
    return fail("no scheme in serialised form");
  url.scheme = text.substr(0, colon);
  const bool special = is_special(url.scheme);
  const TailScheme tail_scheme{special, url.scheme == "file"};
  std::string_view rest = std::string_view(text).substr(colon + 1);

  UrlTail tail;
  std::size_t head = colon + 1;  // what makes the origin: scheme ":" and the authority
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto end = rest.find_first_of(special ? "/?#\\" : "/?#");
    if (auto read = read_authority(rest.substr(0, end), url); !read) return fail(read.error());
    head += 2 + (end == std::string_view::npos ? rest.size() : end);
    tail = parse_url_tail(end == std::string_view::npos ? "" : rest.substr(end),
                          TailStart::AfterHost, tail_scheme);
  } else if (special) {
    // A special URL is written with "//" and a host (or "file:///").
    return fail("special URL without an authority");
  } else {
    auto start = rest.starts_with('/') ? TailStart::RootedPath : TailStart::OpaquePath;
    tail = parse_url_tail(rest, start, tail_scheme);
  }
  // The origin is read from the text as written: a tab or line feed that
  // the standard would drop there is not its serialised form.
  if (input.substr(0, head) != std::string_view(text).substr(0, head))
    return fail("tab or line feed before the path");

  url.path = std::move(tail.path);
  url.query = std::move(tail.query);
  url.fragment = std::move(tail.fragment);
  // A blob URL takes its origin from the URL in its opaque path, so it is
  // read only when that one is.
  bool opaque_path = url.host.empty() && !url.path.starts_with('/');
  if (url.scheme == "blob" && opaque_path && !Url::parse(url.path))
    return fail("blob URL without a readable URL inside");
  return url;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (is_special(scheme) || !host.empty()) {
    out += "//";
    if (!user.empty() || password) out += user + (password ? ":" + *password : "") + "@";
    out += host;
    if (port) out += ":" + std::to_string(*port);
  } else if (path.starts_with("//")) {
    // Without a host, a path that starts with an empty segment would read
    // as one: the standard writes "/." before it.
    out += "/.";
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
    if (!host.empty() || path.starts_with('/')) return "null";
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
