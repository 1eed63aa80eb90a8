// URLs as the engine hands them over, read as the URL standard reads them.
// Every origin and pattern check rests on this reader, so it is strict
// where an origin is made and lenient everywhere else:
// - scheme, user info, host and port are taken only in the standard's
//   serialised form, and only where every engine reads them alike (no
//   punycode label the reader cannot check, no character the standard
//   would rewrite). Anything else has no origin and matches nothing: a
//   second reading that differs from the engine's can never decide a check;
// - path, query and fragment are read whatever they hold, exactly as the
//   standard reads them (dot segments, escapes, "%" on its own), and are
//   written back as it writes them; they never keep a URL out.
// Text that is not UTF-8 is no address at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace plenovar::platform {

struct Url {
  std::string scheme;  // lower case
  std::string host;    // empty for URLs without one and for "file:///"
  std::optional<std::uint16_t> port;  // absent when not written (never the default)
  std::string path;  // serialised: "/a/b", an opaque path, or ""
  std::optional<std::string> query;     // absent: no "?"; "" for a bare "?"
  std::optional<std::string> fragment;  // absent: no "#"; "" for a bare "#"
  std::string user;
  std::optional<std::string> password;

  static Result<Url> parse(std::string_view text);

  // The standard's serialisation. An address the engine handed over is
  // written back to its own text.
  std::string href() const;

  // The standard's serialised origin: scheme "://" host [":" port] for
  // http, https, ws, wss and ftp; for a blob URL the origin of the http or
  // https URL inside it; "null" for every other URL.
  std::string origin() const;
  bool has_opaque_origin() const;
};

// The default port of a special scheme, or nothing.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace plenovar::platform
