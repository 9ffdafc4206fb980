#!/usr/bin/env bash
# Voice-follow lag at real time on CPUs 0-7: espeak-ng reads the bench's own English scripts
# (165, 190 and 215 words per minute) into the voice-follow driver, and the bench prints per
# script and in a summary the sentence-end lag (p50, p90, max), the longest gap between
# transcript updates at each recogniser stream change, backward steps at a change, and whether
# the last token was reached. About a minute per script.
# Usage: scripts/voice-lag-bench.sh [number of scripts 1-3, or a script name]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTORY_BUILD_DIR:-$top/build}
bench=$build/tests/prompter/bench/bench_voice_follow_lag
[ -x "$bench" ] || { echo "No $bench; build first." >&2; exit 1; }
for tool in espeak-ng sox; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed." >&2; exit 1; }
done
exec taskset -c 0-7 "$bench" "${1:-3}"
