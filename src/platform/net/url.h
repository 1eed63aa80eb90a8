// URLs as the engine hands them over: already in the URL standard's
// serialised form. Every origin and pattern check rests on this reader, so
// it accepts a text only when the standard would serialise it back to the
// same bytes, and only from a subset of that form whose reading is plain
// (ASCII hosts without punycode labels, no percent sign outside a %XX
// escape, no character the standard would escape). Anything else, however
// a lenient parser would read it, has no origin and matches nothing; a
// second reading that differs from the engine's can then never decide a
// check.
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
  std::string path;
  std::optional<std::string> query;     // absent: no "?"; "" for a bare "?"
  std::optional<std::string> fragment;  // absent: no "#"; "" for a bare "#"
  std::string user;
  std::optional<std::string> password;

  static Result<Url> parse(std::string_view text);

  // The standard's serialisation: for every parsed URL, the text it was
  // parsed from.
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
