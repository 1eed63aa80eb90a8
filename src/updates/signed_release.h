// What a package's signature says the package is. The release script signs
// every package with a trusted comment such as
//   version:0.3.27 target:linux-x86_64
// which minisign binds to the signature, so a validly signed package cannot
// be passed off as another version or for another platform.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace plenovar::updates {

struct SignedRelease {
  std::string version;
  std::string target;  // "<target>-<arch>", as the manifest's platform keys
};

// The "version:" and "target:" tokens among the comment's space- or
// tab-separated tokens, each exactly once; other tokens are ignored.
Result<SignedRelease> parse_signed_release(std::string_view trusted_comment);

// The package is the version the manifest offered, for this platform
// ("<target>-<arch>"), and newer than the running version.
Status check_signed_release(const SignedRelease& release, std::string_view offered_version,
                            std::string_view running_version, std::string_view platform);

}  // namespace plenovar::updates
