#!/usr/bin/env bash
# Screen grabbing side by side on CPUs 0-7: our 30 fps display stream and `ffmpeg -f x11grab`
# on the same changing screen (a full-screen window repainted every 10 ms by another process),
# each on an Xvfb of 1920x1080 and 3840x2160. Both sides run as processes of their own and are
# measured the same way over the same window (the scheduler's per-thread clocks, not 10 ms
# ticks), taking turns to go first. Prints CPU per frame of each side, the X server's share, and
# the ratios (ours over x11grab; below 1 is better) with their spread over the runs.
# Usage: scripts/grab-bench.sh [seconds per side [runs]]   (build first with scripts/build.sh)
# The default 10 s and 4 runs resolve a few per cent: at 1080p each window holds about 300
# frames and the clocks count nanoseconds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTORY_BUILD_DIR:-$top/build}
bench=$build/tests/platform/capture/bench/bench_screen_capture
[ -x "$bench" ] || { echo "No $bench; build first." >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed." >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is not installed." >&2; exit 1; }
exec taskset -c 0-7 "$bench" --versus-x11grab "${1:-10}" "${2:-4}"
