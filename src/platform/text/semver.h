// Semantic versions ("0.3.26", "1.0.0-rc.1+build.5").
#pragma once

#include <compare>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace plenovar::platform {

struct SemVer {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  std::string pre_release;  // without the "-"
  std::string build;        // without the "+"

  static Result<SemVer> parse(std::string_view text);
};

// Precedence: numbers first, a pre-release before its release, build ignored.
std::strong_ordering precedence(const SemVer& a, const SemVer& b);

}  // namespace plenovar::platform
