// The URL reader behind every origin check: whatever it reads, it writes
// back byte for byte, and the origin it gives follows from the parts.
#include <string>

#include "platform/net/url.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  using platform::Url;
  auto text = fuzz::as_text(data, size);
  auto url = Url::parse(text);
  if (!url) return 0;
  fuzz::require(url->href() == text, "a URL read writes back to its text");
  for (unsigned char c : text) fuzz::require(c > 0x20 && c < 0x7F, "a URL read is printable ASCII");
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
