// URLs: parsed by GLib's GUri, with the serialised origin of the URL
// standard and "absent" kept apart from "empty" for query and fragment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace plenovar::platform {

struct Url {
  std::string scheme;  // lower case
  std::string host;    // lower case; empty for URLs without one
  std::optional<std::uint16_t> port;  // as written; absent when not written or the default
  std::string path;
  std::optional<std::string> query;     // absent: no "?"; "" for a bare "?"
  std::optional<std::string> fragment;  // absent: no "#"; "" for a bare "#"
  std::string user;
  std::optional<std::string> password;

  static Result<Url> parse(std::string_view text);

  // scheme "://" host [":" port] for http, https, ws, wss and ftp (the port
  // only when it is not the scheme's default); "null" for every other scheme.
  std::string origin() const;
  bool has_opaque_origin() const;
};

// The default port of a special scheme, or nothing.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace plenovar::platform
