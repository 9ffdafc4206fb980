#!/usr/bin/env bash
# Voice-follow lag at real time on CPUs 0-7: espeak-ng reads scripts into voice follow with
# three voices at three speeds, clean, under babble and white noise, and along reading plans
# (asides, skipped passages, re-reads), on the bench's tuning texts and on texts it was not tuned
# on; the summary prints every goal beside its figure. Each suite runs in slices of a few
# minutes; with VOICE_LAG_LOCK set to a lock file each slice takes that lock, so that other
# benchmarks get the cores between slices.
# Usage: scripts/voice-lag-bench.sh [clean | noise | plans | heldout ...]   (default: all four)
#        scripts/voice-lag-bench.sh -- --text prices --voice en-gb --wpm 220 [--plan 0-3,7-end]
#        [--noise babble --snr 10] [--script FILE]                           (one reading)
# VOICE_LAG_TRACE=1 shows every transcript and position change.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTORY_BUILD_DIR:-$top/build}
bench=$build/tests/prompter/bench/bench_voice_follow_lag
[ -x "$bench" ] || { echo "No $bench; build first." >&2; exit 1; }
for tool in espeak-ng sox; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed." >&2; exit 1; }
done
locked() {
  if [ -n "${VOICE_LAG_LOCK:-}" ]; then flock "$VOICE_LAG_LOCK" taskset -c 0-7 "$@"; else taskset -c 0-7 "$@"; fi
}
if [ "${1:-}" = "--" ]; then
  shift
  locked "$bench" "$@"
  exit
fi
suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(clean noise plans heldout)
results=$(mktemp "${TMPDIR:-/tmp}/voice-lag.XXXXXX")
for suite in "${suites[@]}"; do
  case $suite in
    clean) slices=4 ;;
    noise) slices=3 ;;
    plans) slices=1 ;;
    heldout) slices=3 ;;
    *) echo "No suite $suite." >&2; exit 2 ;;
  esac
  for ((i = 1; i <= slices; i++)); do
    # A slice that ends early (a crash, a kill) prints fewer readings than it owes: say so and
    # go on, rather than stopping the whole run without a word.
    status=0
    locked "$bench" --suite "$suite" --slice "$i/$slices" --parallel 24 | tee -a "$results" || status=$?
    if [ "$status" -ne 0 ]; then
      echo "VOICE_LAG_SLICE_FAILED suite=$suite slice=$i/$slices status=$status" | tee -a "$results"
    fi
  done
done
"$bench" --summarize "$results"
echo "Readings: $results"
