#!/usr/bin/env bash
# Sets up this machine and runs every test: unit tests (plain and under
# AddressSanitizer + UndefinedBehaviorSanitizer), the real-engine shell tests
# and the end-to-end tests under Xvfb, and the page-script tests in headless
# Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=${PLENOVAR_TEST_JOBS:-$(nproc)}
bash scripts/configure.sh build
cmake --build build -j "$jobs"
bash scripts/configure.sh build-asan -DPLENOVAR_SANITIZE=ON
cmake --build build-asan -j "$jobs" --target unit_tests

status=0
echo "== unit tests (address + undefined behaviour sanitizers)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
  ctest --test-dir build-asan -L unit -j "$jobs" --output-on-failure --no-tests=error || status=1

echo "== unit, real-engine and end-to-end tests"
xvfb-run -a -s "-screen 0 1920x1080x24" bash scripts/with-window-manager.sh \
  ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error || status=1

if compgen -G "tests/js/*.test.mjs" >/dev/null; then
  echo "== page scripts in headless Chromium"
  (cd tests/js && node --test) || status=1
fi
exit $status
