#!/usr/bin/env bash
# A whole 20 s Screen + Camera take of a changing 1080p display (Blur layout, the camera in a
# rectangle, H.264) against `ffmpeg -f x11grab … -f pulse … -c:v libx264` with our writer's
# settings, and the idle Screen + Camera preview against `ffplay -f x11grab` of the same screen
# (with SDL's own renderer choice, OpenGL in Mesa's software rasteriser, and with SDL's software
# renderer), on CPUs 0-7 in the private test environment (its sound server's sine source is the
# microphone of both sides). The screen changes 30 times a second, painted by a process that
# counts for no side. Each side is a process of its own, measured the same way: take CPU from
# the take's start (our Record press taking effect; ffmpeg's start, with -t as long as ours) to
# its exit with the movie finished, preview CPU over a window once it shows the screen; the
# sides take turns to go first. Prints each side's CPU, the two X
# servers' CPU, frames, frame rate and the largest frame gap of the movies, and the ratios with
# their spread. Where the sides still differ: ours also runs the synthetic camera (a full-size
# picture copied each frame, as a camera's conversion would cost), composes the canvas, shows
# the preview during the take, encodes the camera overlay too and writes a crash-safe fragmented
# movie; ffmpeg's command includes its start and about 2 s waiting for its sound input, which it
# spends grabbing (ours starts with the application running).
# Usage: scripts/take-bench.sh [seconds [runs [take|preview|both|rates]]]   (build first)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTORY_BUILD_DIR:-$top/build}
bench=$build/tests/app/bench/bench_take
[ -x "$bench" ] || { echo "No $bench; build first." >&2; exit 1; }
for tool in ffmpeg ffplay ffprobe Xvfb; do
    command -v $tool >/dev/null || { echo "$tool is not installed." >&2; exit 1; }
done
exec bash "$top/scripts/test-env.sh" taskset -c 0-7 "$bench" --versus "${1:-20}" "${2:-3}" "${3:-both}"
