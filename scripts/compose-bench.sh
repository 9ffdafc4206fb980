#!/usr/bin/env bash
# Times the "screen+cutout 1440p" canvas two ways on CPUs 0-7: our compositor (bench_compose)
# and FFmpeg's filter graph doing the same work: the blurred backdrop from a reduced copy of the
# filled screen (box reduction, Gaussian blur at the reduced sigma, bilinear enlargement), the
# darkening scrim, the fitted screen, and the camera scaled to its slot with the person mask as
# its alpha. Where the two still differ: FFmpeg reads its inputs from raw files each frame
# (ours composes from memory), its blur's edge handling is its own, and it converts to planar
# formats inside some filters.
# Usage: scripts/compose-bench.sh [frames]   (build first with scripts/build.sh)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTORY_BUILD_DIR:-$top/build}
frames=${1:-300}
bench=$build/tests/engine/bench/bench_compose
[ -x "$bench" ] || { echo "No $bench; build first." >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed." >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin="taskset -c 0-7"

placement=$($pin "$bench" --frames 1 --write-inputs "$work" | grep '^PLACEMENT')
eval "$(echo "$placement" | sed 's/^PLACEMENT //')"   # x y width height sigma reduced_*

ours=$($pin "$bench" --frames "$frames" | grep '^COMPOSE_BENCH')
ours_fps=$(echo "$ours" | sed 's/.* fps=\([0-9.]*\).*/\1/')

# Same canvas: centred fill of the screen, reduced, blurred, enlarged and darkened, the fitted
# screen over it, and the camera scaled to the slot with the person mask as its alpha, overlaid
# at the same place.
graph="[0:v]split=2[s1][s2];
[s1]crop=2560:1440,scale=${reduced_width}:${reduced_height}:flags=area,gblur=sigma=${reduced_sigma_x}:sigmaV=${reduced_sigma_y},scale=2560:1440:flags=bilinear,colorchannelmixer=rr=0.76:gg=0.76:bb=0.76[back];
[s2]scale=2304:1440:flags=bilinear[fit];
[back][fit]overlay=128:0[base];
[1:v]scale=${width}:${height}:flags=area,format=bgra[cam];
[2:v]scale=${width}:${height}:flags=bilinear,format=gray[m];
[cam][m]alphamerge[cut];
[base][cut]overlay=${x}:${y}:format=auto,format=bgra"
start=$(date +%s.%N)
$pin ffmpeg -v error -nostdin \
  -f rawvideo -pix_fmt bgra -s 2560x1600 -stream_loop -1 -i "$work/screen.bgra" \
  -f rawvideo -pix_fmt bgra -s 1920x1080 -stream_loop -1 -i "$work/camera.bgra" \
  -f rawvideo -pix_fmt gray -s 256x144 -stream_loop -1 -i "$work/mask.gray" \
  -filter_complex "$graph" -filter_complex_threads 8 -filter_threads 8 \
  -frames:v "$frames" -f null -
end=$(date +%s.%N)
ffmpeg_fps=$(awk -v n="$frames" -v a="$start" -v b="$end" 'BEGIN { print n / (b - a) }')

echo "$ours"
printf 'FFMPEG_BENCH case=screen_cutout_1440p frames=%d fps=%.1f\n' "$frames" "$ffmpeg_fps"
awk -v a="$ours_fps" -v b="$ffmpeg_fps" 'BEGIN { printf "RATIO ours_over_ffmpeg=%.2f\n", a / b }'
