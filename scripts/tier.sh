#!/usr/bin/env bash
# Builds what one test tier needs and runs it, with the environment that tier
# needs: the one place that says how each tier runs, for scripts/test.sh,
# scripts/soak.sh and the README alike.
#   scripts/tier.sh TIER [ARGS...]     build what TIER needs, then run it
#   scripts/tier.sh build TIER...      only build what those tiers need
#
#   unit-asan  unit tests under AddressSanitizer + UndefinedBehaviorSanitizer (build-asan)
#   unit-tsan  unit tests under ThreadSanitizer (build-tsan)
#   unit       unit tests, plain (build; adds them to that folder)
#   gtk        the shell on the real engine, under Xvfb (build)
#   gtk-asan   the same under AddressSanitizer + UndefinedBehaviorSanitizer (build-asan)
#   e2e        the real program end to end, under Xvfb (build)
#   e2e-asan   the same, the program built with those two sanitizers (build-asan)
#   windows    the portable core built with mingw-w64, its Win32 tests under Wine (build-windows)
#   js         the page scripts in headless Chromium (build/ gives them the URL table)
#   fuzz       fuzz targets (build-fuzz); ARGS: TARGET or all (default), then seconds (default 10)
#
# ARGS go to ctest for the ctest tiers (-R 'UpdateCheck\.' runs the tests
# whose names match), to the test program for windows (--gtest_filter=...),
# and to node --test for js (a file name runs that file).
#
# The sanitizer and fuzz builds use clang 19, the others the system's g++;
# every build is Debug unless its folder was configured otherwise. ctest
# keeps each run's whole output in FOLDER/Testing/Temporary/LastTest.log.
# PLENOVAR_TEST_JOBS sets how many builds and tests run at once (default:
# all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${PLENOVAR_TEST_JOBS:-$(nproc)}
usage="tier: unit-asan, unit-tsan, unit, gtk, gtk-asan, e2e, e2e-asan, windows, js or fuzz"

# A folder is configured once; one made by another compiler than its tiers
# need is made again.
configure() {
  local folder=$1 compiler=$2
  shift 2
  local cache="$folder/CMakeCache.txt" clang='^CMAKE_CXX_COMPILER:.*clang\+\+-19$'
  if [ -f "$cache" ]; then
    if { [ "$compiler" = clang ] && ! grep -Eq "$clang" "$cache"; } ||
       { [ "$compiler" = gcc ] && grep -Eq "$clang" "$cache"; }; then
      rm -rf "$folder"
    fi
  fi
  [ -f "$folder/build.ninja" ] && return 0
  if [ "$compiler" = clang ]; then
    CC=clang-19 CXX=clang++-19 bash scripts/configure.sh "$folder" "$@"
  else
    bash scripts/configure.sh "$folder" "$@"
  fi
}

# The plain build serves the engine, end-to-end and page-script tiers. The
# unit tier runs in the sanitizer builds, so this folder leaves it out
# unless asked for; a folder the demo configured without tests gets them.
configure_plain() {
  if [ -f build/CMakeCache.txt ] && grep -q '^PLENOVAR_BUILD_TESTS:BOOL=OFF$' build/CMakeCache.txt; then
    bash scripts/configure.sh build -DPLENOVAR_BUILD_TESTS=ON
  fi
  configure build gcc -DPLENOVAR_UNIT_TESTS=OFF
}

# Configures the tier's folder and prints it with the targets the tier needs.
prepare() {
  case $1 in
    unit-asan | gtk-asan | e2e-asan)
      configure build-asan clang -DPLENOVAR_SANITIZE=ON
      local -A targets=([unit-asan]=unit_tests [gtk-asan]=shell_gtk_tests [e2e-asan]=plenovar-cloud)
      echo "build-asan ${targets[$1]}"
      ;;
    unit-tsan)
      configure build-tsan clang -DPLENOVAR_TSAN=ON
      echo "build-tsan unit_tests"
      ;;
    unit)
      configure_plain
      grep -q '^PLENOVAR_UNIT_TESTS:BOOL=ON$' build/CMakeCache.txt ||
        bash scripts/configure.sh build -DPLENOVAR_UNIT_TESTS=ON
      echo "build unit_tests"
      ;;
    gtk) configure_plain && echo "build shell_gtk_tests" ;;
    e2e) configure_plain && echo "build plenovar-cloud" ;;
    js) configure_plain && echo "build url_verdicts" ;;
    windows | fuzz) ;;  # their scripts build as they run
    *) echo "unknown $usage" >&2 && return 2 ;;
  esac
}

# Builds every folder once, with all the targets the tiers need in it.
build_for() {
  local -A wanted=()
  local tier line folder targets
  for tier in "$@"; do
    line=$(prepare "$tier")
    [ -n "$line" ] || continue
    folder=${line%% *}
    targets=${line#* }
    wanted[$folder]="${wanted[$folder]:-} $targets"
  done
  for folder in "${!wanted[@]}"; do
    # shellcheck disable=SC2086
    cmake --build "$folder" -j "$jobs" --target ${wanted[$folder]}
  done
}

# The real-engine and end-to-end tiers need a display as large as their
# windows, with a window manager (maximize, keep-above and focus).
on_screen=(xvfb-run -a -s "-screen 0 1920x1080x24" bash scripts/with-window-manager.sh)

# The sanitizers' settings. The libraries' own leaks and what UBSan cannot
# check in the engine's types are listed in the suppression files, each
# with why.
asan_env=(
  ASAN_OPTIONS=detect_leaks=1
  "UBSAN_OPTIONS=print_stacktrace=1:suppressions=$root/tests/ubsan.supp"
  "LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0"
)
# With the engine: whole allocation stacks (its libraries have no frame
# pointers), which the suppressions of the libraries' own leaks need.
asan_engine_env=("${asan_env[@]}" ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0)
tsan_env=(TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp")

run() {
  local tier=$1
  shift
  local ctest=(ctest --output-on-failure --no-tests=error)
  case $tier in
    unit-asan) env "${asan_env[@]}" "${ctest[@]}" --test-dir build-asan -L unit -j "$jobs" "$@" ;;
    unit-tsan) env "${tsan_env[@]}" "${ctest[@]}" --test-dir build-tsan -L unit -j "$jobs" "$@" ;;
    unit) "${ctest[@]}" --test-dir build -L unit -j "$jobs" "$@" ;;
    gtk) "${on_screen[@]}" "${ctest[@]}" --test-dir build -L gtk "$@" ;;
    gtk-asan) env "${asan_engine_env[@]}" "${on_screen[@]}" "${ctest[@]}" --test-dir build-asan -L gtk "$@" ;;
    e2e) "${on_screen[@]}" "${ctest[@]}" --test-dir build -L e2e "$@" ;;
    e2e-asan) env "${asan_engine_env[@]}" "${on_screen[@]}" "${ctest[@]}" --test-dir build-asan -L e2e "$@" ;;
    windows) bash scripts/windows-tests.sh build-windows "$@" ;;
    js)
      bash scripts/setup.sh tests
      (cd tests/js && node --test "$@")
      ;;
    fuzz) FUZZ_JOBS=$jobs bash scripts/fuzz.sh "${1:-all}" "${2:-10}" ;;
  esac
}

tier=${1:?$usage}
shift
if [ "$tier" = build ]; then
  build_for "$@"
else
  build_for "$tier"
  run "$tier" "$@"
fi
