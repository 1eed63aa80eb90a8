#!/usr/bin/env bash
# Installs what building and running Plenovar Cloud needs, or that and what
# its tests need.
#   scripts/setup.sh program   Debian packages of scripts/packages-program.txt
#   scripts/setup.sh tests     those, the ones of scripts/packages-tests.txt,
#                              and the page-script tier's npm packages
# Only what is missing is installed; the npm packages are installed again only
# when their lock file has changed, so a machine that has them needs no
# registry.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:?"program or tests"}
case $what in
  program) lists=(scripts/packages-program.txt) ;;
  tests) lists=(scripts/packages-program.txt scripts/packages-tests.txt) ;;
  *) echo "setup.sh: program or tests, not $what" >&2; exit 2 ;;
esac

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
while read -r package; do
  [ -n "$package" ] || continue
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done < <(cat "${lists[@]}")
if [ ${#missing[@]} -gt 0 ]; then
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

if [ "$what" = tests ] && [ -f tests/js/package-lock.json ]; then
  stamp=tests/js/node_modules/.installed-from-lock
  lock_sum=$(sha256sum tests/js/package-lock.json | cut -d' ' -f1)
  if [ "$(cat "$stamp" 2>/dev/null)" != "$lock_sum" ]; then
    # From npm's cache when it holds the packages, so that a machine without
    # a registry in reach does not wait for one.
    (cd tests/js && npm ci --prefer-offline --no-audit --no-fund --loglevel=error)
    echo "$lock_sum" > "$stamp"
  fi
fi
