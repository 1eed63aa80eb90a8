/*
 * Reads the version and target out of a signature's trusted comment and checks them against the
 * offered and running versions. parse_signed_release splits the comment on spaces and tabs and
 * keeps the value after each known prefix. check_signed_release compares the target exactly and
 * the versions with any leading v dropped. It then requires the signed version to rank above the
 * running one by semantic-version precedence.
 */
#include "updates/signed_release.h"

#include <optional>

#include "platform/text/semver.h"
#include "platform/updater/manifest.h"

namespace plenovar::updates {

using platform::SemVer;
using platform::updater::without_v;

Result<SignedRelease> parse_signed_release(std::string_view comment) {
  std::optional<std::string> version, target;
  while (!comment.empty()) {
    auto end = comment.find_first_of(" \t");
    std::string_view token = comment.substr(0, end);
    // With no separator left, the rest is consumed; otherwise one character is skipped, so two
    // adjacent spaces give an empty token that matches no key.
    comment.remove_prefix(end == std::string_view::npos ? comment.size() : end + 1);
    for (auto [key, value] : {std::pair{std::string_view("version:"), &version}, {"target:", &target}}) {
      if (!token.starts_with(key)) continue;
      // A repeated key fails even when both values agree, as in "version:1.0 version:1.0".
      if (*value) return fail("the trusted comment names \"" + std::string(key) + "\" twice");
      *value = std::string(token.substr(key.size()));
    }
  }
  // A bare "version:" sets an empty value, which is rejected here.
  if (!version || version->empty() || !target || target->empty())
    return fail("the trusted comment does not name a version and a target");
  return SignedRelease{std::move(*version), std::move(*target)};
}

Status check_signed_release(const SignedRelease& release, std::string_view offered_version,
                            std::string_view running_version, std::string_view platform) {
  if (release.target != platform) return fail("the package was signed for " + release.target);
  std::string_view version = without_v(release.version);
  if (version != without_v(offered_version))
    return fail("the package was signed as version " + std::string(version) + ", not " +
                std::string(offered_version));
  auto signed_version = SemVer::parse(version);
  if (!signed_version) return fail(signed_version.error());
  auto running = SemVer::parse(running_version);
  if (!running) return fail(running.error());
  // Equal versions fail: 0.3.27 offered while 0.3.27 runs gives precedence 0.
  if (precedence(*signed_version, *running) <= 0)
    return fail("the package's version " + std::string(version) + " is not newer than " +
                std::string(running_version));
  return {};
}

}  // namespace plenovar::updates
