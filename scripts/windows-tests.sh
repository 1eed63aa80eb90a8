#!/usr/bin/env bash
# The Windows tier: builds the portable core with mingw-w64 (every portable
# file compiled, the Win32 implementations linked into windows_tests) and
# runs windows_tests under Wine, in a Wine prefix of its own under the build
# folder (made on the first run, about 15 s; no display needed).
#   scripts/windows-tests.sh [BUILD_DIR] [GoogleTest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
shift || true
mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=${PLENOVAR_TEST_JOBS:-$(nproc)}

# No build type: neither debug information nor optimisation, as compiling
# is nearly all of this tier's time.
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE= >/dev/null
cmake --build "$build" -j "$jobs"

# Debian's wine64 package alone has no "wine" command on the path.
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all
# No Mono or Gecko: a console program needs neither, and their installers
# would wait for an answer.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
echo "== Win32 unit tests under Wine"
"$wine" "$build/windows_tests.exe" "$@"
