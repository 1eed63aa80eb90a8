#!/usr/bin/env bash
# Makes a release's update package from a release build and the launcher kit
# of that release, and signs it with the release key.
#   scripts/make-update-package.sh BUILD_DIR KIT_DIR SECRET_KEY BASE_URL OUT_DIR [NOTES]
# BUILD_DIR: a build configured with the production settings (the update
# origin and the release public key); KIT_DIR: the kit's folder (launcher.py,
# runtime.lock.json, ...); SECRET_KEY: the minisign secret key whose public
# key the build carries (minisign asks for its password); BASE_URL: the
# address the package will be served from. OUT_DIR receives the package, its
# signature and the manifest (scripts/pack_update.py), to be copied to the
# update server as they are laid out.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build folder} kit=${2:?kit folder} key=${3:?minisign secret key}
url=${4:?base URL of the package} out=${5:?output folder} notes=${6:-}

cmake --build "$build" --target plenovar-cloud
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# What the build makes comes from its install rules; the kit from its own release.
cmake --install "$build" --prefix "$stage" >/dev/null
cp -R "$kit" "$stage/kit"
python3 scripts/pack_update.py --stage "$stage" --release-info "$build/release.json" \
  --key "$key" --url "$url" --out "$out" --notes "$notes"
