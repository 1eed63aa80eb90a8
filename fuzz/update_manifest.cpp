// The update server's release manifest: an update is offered only for a
// valid version above the running one, with a package URL and a signature.
#include "platform/text/semver.h"
#include "platform/updater/manifest.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  using platform::SemVer;
  constexpr std::string_view kRunning = "0.3.26";
  auto offer = platform::updater::parse_manifest(fuzz::as_text(data, size), kRunning, "windows", "x86_64");
  if (!offer || !*offer) return 0;
  const auto& update = **offer;
  auto version = SemVer::parse(update.version);
  fuzz::require(version.has_value(), "an offered version is a semantic version");
  fuzz::require(platform::precedence(*version, *SemVer::parse(kRunning)) > 0, "an offered version is newer");
  fuzz::require(update.current_version == kRunning, "the update names the running version");
  return 0;
}
