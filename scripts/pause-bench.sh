#!/usr/bin/env bash
# Times the Pause press to the paused look during a 1440p screen-and-cut-out take, beside a
# rectangle-overlay take, on CPUs 0-7 in the private test environment.
# Usage: scripts/pause-bench.sh [presses]   (build first with scripts/build.sh)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTORY_BUILD_DIR:-$top/build}
bench=$build/tests/app/bench/bench_pause
[ -x "$bench" ] || { echo "No $bench; build first." >&2; exit 1; }
exec bash "$top/scripts/test-env.sh" taskset -c 0-7 "$bench" "${1:-40}"
