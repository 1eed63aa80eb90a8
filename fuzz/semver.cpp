// Semantic versions: what parses writes back to the same text, and the
// precedence is a strict order.
#include <string>

#include "platform/text/semver.h"
#include "support/fuzz_input.h"

namespace {

std::string formatted(const plenovar::platform::SemVer& v) {
  std::string text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre_release.empty()) text += "-" + v.pre_release;
  if (!v.build.empty()) text += "+" + v.build;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  using platform::SemVer;
  auto [first, second] = fuzz::split_at_nul(fuzz::as_text(data, size));
  auto a = SemVer::parse(first);
  if (a) {
    fuzz::require(formatted(*a) == first, "a parsed version writes back to its text");
    fuzz::require(platform::precedence(*a, *a) == 0, "a version ranks equal to itself");
  }
  auto b = SemVer::parse(second);
  if (a && b) {
    auto ab = platform::precedence(*a, *b);
    auto ba = platform::precedence(*b, *a);
    fuzz::require((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0), "precedence is antisymmetric");
    bool same_but_build = a->major == b->major && a->minor == b->minor && a->patch == b->patch &&
                          a->pre_release == b->pre_release;
    fuzz::require((ab == 0) == same_but_build, "only the build is ignored");
  }
  return 0;
}
