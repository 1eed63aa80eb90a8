#!/usr/bin/env bash
# Sets up this machine and runs every test tier, each as scripts/tier.sh runs
# it: the unit tests under AddressSanitizer + UndefinedBehaviorSanitizer and
# under ThreadSanitizer, the real-engine shell tests (plain and under the
# first two sanitizers), the end-to-end tests (plain, and with the program
# under those two sanitizers), the portable core built with
# mingw-w64 and its Win32 tests under Wine, the page-script tests in
# headless Chromium, and every fuzz target for a short while. Prints the seconds each step
# took; exits with 1 when a tier failed, after running the others.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
took() {
  echo "-- $1: $((SECONDS - started)) s"
  started=$SECONDS
}

bash scripts/setup.sh tests
took "set-up"

# Every build first, so that a tier's time is its own. The plain build also
# makes the benchmarks, which no tier runs but which must keep building.
bash scripts/tier.sh build gtk e2e js
cmake --build build -j "${PLENOVAR_TEST_JOBS:-$(nproc)}"
took "build"
# The program itself too, for its end-to-end tier under the sanitizers.
bash scripts/tier.sh build unit-asan gtk-asan e2e-asan
took "address sanitizer build"
bash scripts/tier.sh build unit-tsan
took "thread sanitizer build"

status=0
tier() {
  local name=$1 what=$2
  echo "== $what"
  bash scripts/tier.sh "$name" || status=1
  took "$what"
}
tier unit-asan "unit tests under the address sanitizer"
tier gtk-asan "real-engine tests under the address sanitizer"
tier unit-tsan "unit tests under the thread sanitizer"
tier gtk "real-engine tests"
tier e2e "end-to-end tests"
tier e2e-asan "end-to-end tests under the address sanitizer"
tier windows "Windows tier"
tier js "page-script tests"
tier fuzz "fuzz targets, 10 s each"
exit $status
