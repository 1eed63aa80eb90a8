#!/usr/bin/env bash
# Sets up this machine and runs every test: unit tests (plain, under
# AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer),
# the real-engine shell tests (plain and under AddressSanitizer +
# UndefinedBehaviorSanitizer) and the end-to-end tests under Xvfb, the
# portable core built with mingw-w64 and its Win32 tests under Wine, the
# page-script tests in headless Chromium, and every fuzz target for a short
# while.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=${PLENOVAR_TEST_JOBS:-$(nproc)}
# Seconds each fuzz target runs on its corpus.
fuzz_seconds=10

started=$SECONDS
took() {
  echo "-- $1: $((SECONDS - started)) s"
  started=$SECONDS
}

# The program's own build serves the real-engine, end-to-end and page-script
# tiers; the unit tier runs in the two sanitizer builds below.
bash scripts/configure.sh build -DPLENOVAR_UNIT_TESTS=OFF
cmake --build build -j "$jobs"
took "build"
# The sanitizer builds use clang: it compiles this code in about half the
# time g++ takes, and its warnings see what g++'s do not (a view of a
# temporary kept past its statement). A folder configured with another
# compiler is made again.
configure_with_clang() {
  local folder=$1
  shift
  if [ -f "$folder/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++-19$' "$folder/CMakeCache.txt"; then
    rm -rf "$folder"
  fi
  CC=clang-19 CXX=clang++-19 bash scripts/configure.sh "$folder" "$@"
}
# One sanitizer build serves the unit and the real-engine tiers.
configure_with_clang build-asan -DPLENOVAR_SANITIZE=ON
cmake --build build-asan -j "$jobs" --target unit_tests shell_gtk_tests
took "address sanitizer build"
configure_with_clang build-tsan -DPLENOVAR_TSAN=ON
cmake --build build-tsan -j "$jobs" --target unit_tests
took "thread sanitizer build"

status=0
asan_env=(ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:suppressions=$PWD/tests/ubsan.supp
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0")
echo "== unit tests (address + undefined behaviour sanitizers)"
env "${asan_env[@]}" ctest --test-dir build-asan -L unit -j "$jobs" --output-on-failure --no-tests=error || status=1
took "unit tests under the address sanitizer"

echo "== real-engine tests (address + undefined behaviour sanitizers)"
# Whole allocation stacks (the libraries have no frame pointers), which the
# suppressions of the libraries' own leaks need.
env "${asan_env[@]}" ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 xvfb-run -a -s "-screen 0 1920x1080x24" bash scripts/with-window-manager.sh \
  ctest --test-dir build-asan -L gtk --output-on-failure --no-tests=error || status=1
took "real-engine tests under the address sanitizer"

echo "== unit tests (thread sanitizer)"
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" ctest --test-dir build-tsan -L unit -j "$jobs" --output-on-failure --no-tests=error || status=1
took "unit tests under the thread sanitizer"

echo "== real-engine and end-to-end tests"
xvfb-run -a -s "-screen 0 1920x1080x24" bash scripts/with-window-manager.sh \
  ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error || status=1
took "real-engine and end-to-end tests"

echo "== Windows tier (mingw-w64 build, Win32 unit tests under Wine)"
bash scripts/windows-tests.sh build-windows || status=1
took "Windows tier"

if compgen -G "tests/js/*.test.mjs" >/dev/null; then
  echo "== page scripts in headless Chromium"
  (cd tests/js && node --test) || status=1
  took "page-script tests"
fi

echo "== fuzz targets, ${fuzz_seconds} s each"
FUZZ_JOBS=$jobs bash scripts/fuzz.sh all "$fuzz_seconds" || status=1
took "fuzz targets"
exit $status
