#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs them on their
# seed corpora (fuzz/corpus/TARGET; the ZIP seeds serve zip_reader and
# runtime_unpack).
#   scripts/fuzz.sh TARGET SECONDS   one target for that long
#   scripts/fuzz.sh all SECONDS      every target for that long each, FUZZ_JOBS
#                                    (default: the number of cores) at a time
# Inputs that reach new code are kept in build-fuzz/corpus/TARGET, crashes in
# build-fuzz/artifacts. Exits with 1 when a target crashed or broke one of
# its properties, naming the reproducer; rerun one with
#   build-fuzz/fuzzers/TARGET REPRODUCER
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?target name or all}
seconds=${2:?seconds}
build=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}

if [ ! -f "$build/build.ninja" ]; then
  CC=clang-19 CXX=clang++-19 bash scripts/configure.sh "$build" -DPLENOVAR_FUZZ=ON -DPLENOVAR_BUILD_TESTS=OFF
fi
if [ "$target" = all ]; then
  cmake --build "$build" -j "$jobs" --target fuzz_targets
  targets=$(cd "$build/fuzzers" && ls)
else
  cmake --build "$build" -j "$jobs" --target "fuzz_$target"
  targets=$target
fi

seeds_of() {
  case $1 in
    zip_reader | runtime_unpack) echo fuzz/corpus/zip ;;
    *) echo "fuzz/corpus/$1" ;;
  esac
}

# One target: a line with its figures, or its failure with the reproducer.
run_target() {
  local name=$1 log="$build/logs/$1.log"
  mkdir -p "$build/corpus/$name" "$build/artifacts" "$build/logs"
  if ASAN_OPTIONS="symbolize=1:detect_leaks=1" ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer-19 || true) \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$build/fuzzers/$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" "$build/corpus/$name" "$(seeds_of "$name")" >"$log" 2>&1; then
    local runs speed
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    echo "fuzz: $name: $runs runs in ${seconds} s, $speed per second"
  else
    local reproducer
    reproducer=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
    echo "fuzz: $name FAILED; reproducer: ${reproducer:-none written}; log: $log"
    grep -E "ERROR|property broken|write trap|SUMMARY|^ *#[0-9]" "$log" | head -n 40 || true
    return 1
  fi
}
export -f run_target seeds_of
export build seconds

status=0
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_target {}' || status=1
exit $status
