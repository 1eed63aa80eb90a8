// The URL reader behind every origin check, against origins known from the
// URL standard. Scheme, host and port are read only in the standard's
// serialised form: a text the standard would write otherwise there (another
// host, a default port, a number that is an IPv4 address) must be refused,
// since the engine would hand it over in that other form. Path, query and
// fragment are read as the standard reads them, so whatever is read, reads
// again from its own writing, the same.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/url.h"
#include "support/fuzz_input.h"

namespace {

using plenovar::fuzz::require;
using plenovar::platform::Url;

struct Known {
  std::string_view text;
  std::string_view origin;
};

const Known kRead[] = {
    {"http://127.0.0.1:8768/", "http://127.0.0.1:8768"},
    {"https://example.com/", "https://example.com"},
    {"https://example.com:8443/a/b?c=d#e", "https://example.com:8443"},
    {"http://example.com:0/", "http://example.com:0"},
    {"ws://example.com/", "ws://example.com"},
    {"wss://example.com:444/", "wss://example.com:444"},
    {"ftp://example.com/", "ftp://example.com"},
    {"http://[::1]:8080/", "http://[::1]:8080"},
    {"https://user:pass@example.com/", "https://example.com"},
    {"http://example.com./", "http://example.com."},
    {"http://0.0.0.0/", "http://0.0.0.0"},
    {"http://255.255.255.255/", "http://255.255.255.255"},
    {"blob:https://example.com/0b6d2a52", "https://example.com"},
    {"blob:http://127.0.0.1:8767/x", "http://127.0.0.1:8767"},
    {"blob:ftp://example.com/x", "null"},
    {"file:///tmp/x", "null"},
    {"data:text/html,x", "null"},
    {"about:blank", "null"},
    {"javascript:void(0)", "null"},
    {"plenovar://localhost/index.html", "null"},
    // Rewritten by the standard only after the host: read as it reads them.
    {"http://example.com\\x", "http://example.com"},
    {"https://example.com/a|b?q={\"a\":1}#/x^y", "https://example.com"},
    {"https://example.com/?q=100%", "https://example.com"},
};

// Serialised otherwise by the standard, so refused.
const std::string_view kRefused[] = {
    "http://0x7f.1/",          // http://127.0.0.1/
    "http://127.1/",           // http://127.0.0.1/
    "http://0177.0.0.1/",      // octal: http://127.0.0.1/
    "http://127.0.0.01/",      // octal: http://127.0.0.1/
    "http://2130706433/",      // http://127.0.0.1/
    "http://1.2.3.4.5/",       // ends in a number that is no address: invalid
    "http://256.0.0.1/",       // invalid
    "HTTP://example.com/",     // http://
    "http://EXAMPLE.com/",     // example.com
    "http://ex%61mple.com/",   // example.com
    "http://example.com:80/",  // the default port goes
    "https://example.com:443/",
    "http://[0:0:0:0:0:0:0:1]/",  // [::1]
    " http://example.com/",    // leading space is dropped
};

std::optional<std::string> origin_of(std::string_view text) {
  auto url = Url::parse(text);
  if (!url) return std::nullopt;
  return url->origin();
}

bool is_special(std::string_view scheme) { return plenovar::platform::default_port(scheme).has_value(); }

// The standard's "ends in a number": the last label (a trailing empty one
// aside) is all digits, or "0x"/"0X" and hex digits. Such a host is read as
// an IPv4 address, whose form is four decimal numbers without leading zeros.
bool ends_in_a_number(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  auto last = host.substr(host.rfind('.') == std::string_view::npos ? 0 : host.rfind('.') + 1);
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return true;
  return (last.starts_with("0x") || last.starts_with("0X")) &&
         std::all_of(last.begin() + 2, last.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool is_ipv4_form(std::string_view host) {
  int parts = 0;
  while (true) {
    auto dot = host.find('.');
    auto part = host.substr(0, dot);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    if (std::stoi(std::string(part)) > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) return parts == 4;
    host.remove_prefix(dot + 1);
  }
}

void check_reading(const Url& url, std::string_view text) {
  auto href = url.href();
  // (An opaque path keeps its spaces, as the standard writes it.)
  for (unsigned char c : href) require(c >= 0x20 && c < 0x7F, "a URL is written in printable ASCII");
  auto again = Url::parse(href);
  require(again && again->href() == href && again->origin() == url.origin() && again->path == url.path &&
              again->query == url.query && again->fragment == url.fragment,
          "a URL read from its own writing reads the same");
  // Scheme and authority are only ever read as they stand: the writing
  // starts with the text's own.
  bool authority = href.find("://") == url.scheme.size();
  auto tail_start = href.find_first_of("/?#", url.scheme.size() + (authority ? 3 : 1));
  if (authority) require(text.starts_with(href.substr(0, tail_start)), "scheme and host are the text's own");
  auto origin = url.origin();
  if (is_special(url.scheme)) {
    std::string tuple = url.scheme + "://" + url.host + (url.port ? ":" + std::to_string(*url.port) : "");
    require(origin == tuple && !url.host.empty(), "a special URL's origin is its scheme, host and port");
    require(url.port != plenovar::platform::default_port(url.scheme), "a default port is never kept");
  } else if (url.scheme != "blob") {
    require(origin == "null", "every other URL has an opaque origin");
  }
  require(url.has_opaque_origin() == (origin == "null"), "an opaque origin is \"null\"");
}

void check_known_pairs() {
  static const bool checked = [] {
    for (const auto& known : kRead) require(origin_of(known.text) == known.origin, "a known URL has its known origin");
    for (auto text : kRefused) require(!Url::parse(text), "a URL the standard writes otherwise is refused");
    return true;
  }();
  (void)checked;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_known_pairs();
  auto text = plenovar::fuzz::as_text(data, size);

  if (auto url = Url::parse(text)) {
    check_reading(*url, text);
    if (is_special(url->scheme) && !url->host.starts_with('['))
      require(!ends_in_a_number(url->host) || is_ipv4_form(url->host), "a host that ends in a number is an address");
  }

  // Whatever follows a known URL's path cannot move it to another origin.
  if (size > 0) {
    const Known& known = kRead[data[0] % std::size(kRead)];
    std::string longer = std::string(known.text) + std::string(text.substr(1));
    if (auto origin = origin_of(longer))
      require(*origin == known.origin, "what follows the path leaves the origin alone");
  }
  return 0;
}
