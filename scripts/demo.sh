#!/usr/bin/env bash
# Builds the program and starts it on a demo install folder: a stand-in
# launcher kit and runtime, office-local mode, and a connection key, so the
# cloud window opens on a local stand-in of the cloud page (served by the
# stand-in kit on 127.0.0.1:8768) and the key and the "このPCの設定" block
# can be seen at work. Beside it, the stand-in local AI page is served on
# 127.0.0.1:8767 for the AI window and the inline AI panel. Everything lives under ./demo and is made afresh once
# the build has succeeded; until then an earlier demo stays as it was.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run this under a desktop session (or xvfb-run)." >&2
  exit 1
fi
bash scripts/setup.sh program
# A folder the tests have not configured yet is configured without them:
# their packages are not installed for the program alone.
if [ -f build/CMakeCache.txt ]; then
  bash scripts/configure.sh build
else
  bash scripts/configure.sh build -DPLENOVAR_BUILD_TESTS=OFF
fi
cmake --build build -j "$(nproc)" --target plenovar-cloud

demo=$PWD/demo
install=$demo/install
data=$demo/localappdata/PlenovarCloud
rm -rf "$demo"
mkdir -p "$install/runtime/python" "$install/runtime/browsers" "$data/secrets"

cp build/plenovar-cloud build/plenovar-cloud-gtk.so "$install/"
cp -r tests/fixtures/kit "$install/kit"
cp tests/fixtures/runtime/python.exe "$install/runtime/python/python.exe"
# The prepared-runtime marker holds the id of the kit's lock file.
python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["id"])' \
  "$install/kit/runtime.lock.json" > "$install/runtime/.pack"

token=demo-$(openssl rand -hex 16)
printf '{"enabled": true}\n' > "$data/office-local.json"
printf '{"base_url": "http://127.0.0.1:8768/", "read_only": false, "auth": {"token": "%s"}}\n' \
  "$token" > "$data/secrets/connection.local.json"

export LOCALAPPDATA=$demo/localappdata
# The stand-in page answers 401 unless it sees this key.
export PLENOVAR_FIXTURE_EXPECT_TOKEN=$token
echo "Demo install folder: $install"
echo "Runs of the stand-in kit are logged to $install/launcher-runs.jsonl"

# The stand-in local AI page, for as long as the program runs.
python3 tests/fixtures/local_ai/local_ai_server.py &
ai_page=$!
trap 'kill "$ai_page" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  (exec 3<>/dev/tcp/127.0.0.1/8767) 2>/dev/null && break
  kill -0 "$ai_page" 2>/dev/null || break
  sleep 0.1
done
if ! kill -0 "$ai_page" 2>/dev/null; then
  echo "127.0.0.1:8767 is in use: the AI window and panel will not find their page." >&2
fi

status=0
"$install/plenovar-cloud" || status=$?
exit "$status"
