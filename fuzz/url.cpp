// The URL reader behind every origin check: whatever it reads, it reads
// again from its own writing, the same; the origin comes from the text as
// written, and follows from the parts.
#include <string>

#include "platform/net/url.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  using platform::Url;
  auto text = fuzz::as_text(data, size);
  auto url = Url::parse(text);
  if (!url) return 0;
  auto href = url->href();
  // (An opaque path keeps its spaces, as the standard writes it.)
  for (unsigned char c : href) fuzz::require(c >= 0x20 && c < 0x7F, "a URL is written in printable ASCII");
  auto again = Url::parse(href);
  fuzz::require(again && again->href() == href && again->origin() == url->origin() &&
                    again->path == url->path && again->query == url->query && again->fragment == url->fragment,
                "a URL read from its own writing reads the same");
  // Scheme and authority are only ever read as they stand: the writing
  // starts with the text's own.
  auto tail_start = href.find_first_of("/?#", url->scheme.size() + (href.find("://") == url->scheme.size() ? 3 : 1));
  auto head = href.substr(0, tail_start == std::string::npos ? href.size() : tail_start);
  if (href.find("://") == url->scheme.size())
    fuzz::require(text.starts_with(head), "scheme and host are the text's own");
  auto origin = url->origin();
  if (url->scheme == "blob") {
    // The standard reads the path as a URL; one with a host or a path
    // that starts with "/" holds none.
    auto inner = Url::parse(url->path);
    bool opaque_path = url->host.empty() && !url->path.starts_with('/');
    fuzz::require(inner.has_value() || !opaque_path, "a blob URL read with an opaque path holds a URL read");
    bool tuple = inner && (inner->scheme == "http" || inner->scheme == "https");
    fuzz::require(origin == (tuple ? inner->origin() : "null"), "a blob URL has the origin of its http(s) URL");
  } else if (platform::default_port(url->scheme)) {
    std::string tuple = url->scheme + "://" + url->host + (url->port ? ":" + std::to_string(*url->port) : "");
    fuzz::require(origin == tuple && !url->host.empty(), "a special URL's origin is its scheme, host and port");
    fuzz::require(url->port != platform::default_port(url->scheme), "a default port is never kept");
  } else {
    fuzz::require(origin == "null", "every other URL has an opaque origin");
  }
  fuzz::require(url->has_opaque_origin() == (origin == "null"), "an opaque origin is \"null\"");
  return 0;
}
