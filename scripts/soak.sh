#!/usr/bin/env bash
# Runs one test tier again and again, to tell a tier that passes every time
# from one that passes most times.
#   scripts/soak.sh TIER N [ARGS...]
# TIER and ARGS are those of scripts/tier.sh, which builds what the tier
# needs at each run (nothing, after the first). Each run's output goes to
# soak-logs/TIER-TIME-PID/RUN.log (one folder per soak, so that soaks can run
# side by side, each in a network of its own); a failed run's log is named
# in a line of its own. The last line is "N passed, M failed"; the exit
# status is 1 when a run failed.
set -euo pipefail
cd "$(dirname "$0")/.."
tier=${1:?tier (see scripts/tier.sh)}
runs=${2:?number of runs}
shift 2

logs=soak-logs/$tier-$(date +%Y%m%d-%H%M%S)-$$
mkdir -p "$logs"
echo "logs: $logs"
passed=0
failed=0
for run in $(seq "$runs"); do
  log=$logs/$run.log
  started=$SECONDS
  if bash scripts/tier.sh "$tier" "$@" >"$log" 2>&1; then
    passed=$((passed + 1))
    echo "run $run: passed in $((SECONDS - started)) s"
  else
    failed=$((failed + 1))
    echo "run $run: FAILED in $((SECONDS - started)) s; log: $log"
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
