#!/usr/bin/env bash
# Runs a command with a window manager on the current display, so that
# maximize, keep-above and focus behave as on a desktop.
set -euo pipefail
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true' EXIT
sleep 0.5
"$@"
