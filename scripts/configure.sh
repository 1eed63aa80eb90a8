#!/usr/bin/env bash
# Configures a build folder with the test settings: update server and cloud
# page stand-ins on this machine, a throw-away CA and signing key.
#   scripts/configure.sh BUILD_DIR [extra cmake arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build folder}
shift
mkdir -p "$build/test-keys"
build=$(cd "$build" && pwd)
keys="$build/test-keys"

if [ ! -f "$keys/ca.pem" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Plenovar Test CA" \
    -keyout "$keys/ca.key" -out "$keys/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$keys/server.key" -out "$keys/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > "$keys/server.ext"
  openssl x509 -req -in "$keys/server.csr" -CA "$keys/ca.pem" -CAkey "$keys/ca.key" \
    -CAcreateserial -days 3650 -extfile "$keys/server.ext" -out "$keys/server.pem" 2>/dev/null
fi
if [ ! -f "$keys/updater.pub" ]; then
  minisign -G -W -p "$keys/updater.pub" -s "$keys/updater.key" >/dev/null
fi
# minisign writes the key id in the comment line without leading zeros, so
# the file's length would depend on the random key: write it with all 16
# digits, as a release key file has them.
python3 - "$keys/updater.pub" <<'EOF'
import base64, struct, sys
path = sys.argv[1]
key_line = open(path).read().splitlines()[1]
key_id = struct.unpack("<Q", base64.b64decode(key_line)[2:10])[0]
with open(path, "w") as out:
    out.write("untrusted comment: minisign public key %016X\n%s\n" % (key_id, key_line))
EOF

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DPLENOVAR_UPDATE_ORIGIN="https://localhost:18443" \
  -DPLENOVAR_EXTRA_CA_FILE="$keys/ca.pem" \
  -DPLENOVAR_UPDATER_PUBKEY="$(base64 -w0 "$keys/updater.pub")" \
  "$@" >/dev/null
