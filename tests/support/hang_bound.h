// How long a test waits for what must come before it calls the wait a hang.
// Long on purpose: a loaded machine, and a sanitizer build on it, make every
// step slow, and slowness is no failure; only what never comes is.
#pragma once

#include <chrono>

namespace plenovar::testing {

inline constexpr std::chrono::minutes kHangBound{10};

}  // namespace plenovar::testing
