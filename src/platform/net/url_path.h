// The part of a URL after its scheme and host: path, query and fragment,
// read and written back as the URL standard does. None of it makes an
// origin, so the reader takes whatever the standard takes here (any
// character, a lone "%", dot segments, "\" in a special URL's path) and
// escapes what the standard escapes; the engine's addresses and the
// standard's serialisation of any other text read alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plenovar::platform {

struct UrlTail {
  // Serialised: "/"-led segments, or the opaque path ("about:blank"), or "".
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

enum class TailStart {
  AfterHost,    // "scheme://host" came before: a path, if any, starts with "/"
  RootedPath,   // "scheme:/…" of a scheme that takes no host
  OpaquePath,   // "scheme:…" with neither
};

struct TailScheme {
  bool special = false;  // http, https, ws, wss, ftp, file
  bool file = false;
};

// `rest` is the text after the host (or after "scheme:"), with the
// trailing C0 controls and spaces of the whole address cut and its tabs and
// line feeds dropped, as the standard does before it reads anything.
UrlTail parse_url_tail(std::string_view rest, TailStart start, TailScheme scheme);

}  // namespace plenovar::platform
