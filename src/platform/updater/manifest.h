// The update server's release manifest for one platform:
//   {"version": "0.3.27", "notes": "…", "pub_date": "…",
//    "url": "https://…", "signature": "<base64 of the .minisig file>"}
// or the same with "url" and "signature" under "platforms" →
// "<target>-<arch>".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/updater/update.h"

namespace plenovar::platform::updater {

// The largest manifest read: a version, notes, a date, an address and a
// signature of a few hundred bytes; 1 MiB leaves the notes room for any
// release while an answer that never ends stops there.
inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;

// An update exactly when the manifest offers a version above the running
// one; a manifest that cannot be read is a failure.
Result<std::optional<Update>> parse_manifest(std::string_view body, std::string_view current_version,
                                             std::string_view target, std::string_view arch);

// The key of a platform's entry: "linux" and "x86_64" give "linux-x86_64".
std::string release_target(std::string_view target, std::string_view arch);

// A version as written, without the "v" that release tags often carry.
std::string_view without_v(std::string_view version);

}  // namespace plenovar::platform::updater
