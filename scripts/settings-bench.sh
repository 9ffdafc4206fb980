#!/usr/bin/env bash
# Times a 200-step touch-up slider drag on the main thread with the settings store's coalesced
# writes, beside the former write-every-change store in the same run, on CPUs 0-7 in the private
# test environment (its settings folder lies on the same disk as the user's would).
# Usage: scripts/settings-bench.sh [drags]   (build first with scripts/build.sh)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTORY_BUILD_DIR:-$top/build}
bench=$build/tests/app/bench/bench_settings_drag
[ -x "$bench" ] || { echo "No $bench; build first." >&2; exit 1; }
exec bash "$top/scripts/test-env.sh" taskset -c 0-7 "$bench" "${1:-6}"
