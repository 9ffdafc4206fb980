#!/usr/bin/env bash
# Launch to the first painted preview frame, on CPUs 0-7 under Xvfb with the synthetic camera
# and microphone: the real launch and a bare Qt window painting one picture, alternating, each
# in a fresh private environment. Prints both medians and worsts and the real launch against
# its 1 s budget.  Usage: scripts/launch-bench.sh [runs]   (build first with scripts/build.sh)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTORY_BUILD_DIR:-$top/build}
runs=${1:-9}
bench=$build/tests/app/bench/bench_launch
[ -x "$bench" ] || { echo "No $bench; build first." >&2; exit 1; }

one() {  # mode flag
  QT_QPA_PLATFORM=xcb VANTORY_SYNTHETIC_DEVICES=1 bash "$top/scripts/test-env.sh" \
    taskset -c 0-7 "$bench" $2 2>/dev/null | sed -n 's/^LAUNCH_BENCH mode=[a-z]* seconds=//p'
}
ours=() base=()
for i in $(seq "$runs"); do
  ours+=("$(one vantory "")")
  base+=("$(one baseline --baseline)")
done
stats() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { printf "median=%.3f worst=%.3f", a[int((NR + 1) / 2)], a[NR] }'; }
echo "LAUNCH_BENCH mode=vantory runs=$runs $(stats "${ours[@]}")"
echo "LAUNCH_BENCH mode=baseline runs=$runs $(stats "${base[@]}")"
printf '%s\n' "${ours[@]}" | sort -n | awk -v n="$runs" '{ a[NR] = $1 } END {
  m = a[int((n + 1) / 2)]; printf "BUDGET first_frame_budget=1.000 median_over_budget=%.2f worst_over_budget=%.2f\n", m, a[n] }'
paste <(printf '%s\n' "${ours[@]}" | sort -n) <(printf '%s\n' "${base[@]}" | sort -n) | awk -v n="$runs" '
  NR == int((n + 1) / 2) { printf "RATIO median_vantory_over_baseline=%.2f\n", $1 / $2 }'
