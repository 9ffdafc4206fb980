#!/usr/bin/env bash
# Times the "screen+cutout 1440p" canvas two ways on CPUs 0-7: our compositor (bench_compose)
# and FFmpeg's filter graph doing the same work: the blurred backdrop from a reduced copy of the
# filled screen (box reduction, Gaussian blur at the reduced sigma, bilinear enlargement), the
# darkening scrim, the fitted screen, and the camera scaled to its slot with the person mask as
# its alpha. Both sides are whole processes timed the same way from outside (/usr/bin/time:
# CPU seconds, user + system, and wall seconds), each run once with FRAMES and once with twice
# as many frames; the difference is what FRAMES frames cost, so neither side's start-up, input
# making or reading counts. FFmpeg reads its three pictures once and repeats them from memory
# (the loop filter), as ours composes from memory. The two take turns to go first.
# Where the two still differ: its blur's edge handling is its own, it converts to planar
# formats inside some filters, and its graph runs its filters on 8 threads where ours splits
# each render into bands.
# Prints per frame CPU milliseconds and frames per second of each side, and ratios (FFmpeg over
# ours: above 1 means ours is cheaper or faster).
# Usage: scripts/compose-bench.sh [frames [runs]]   (build first with scripts/build.sh)
# The ratios are of the medians over the runs, each with the lowest and highest of its runs;
# each run's per-frame figures are printed too. The first line is our in-process frame time and
# CPU time per frame, for comparison.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTORY_BUILD_DIR:-$top/build}
frames=${1:-600}
runs=${2:-3}
bench=$build/tests/engine/bench/bench_compose
[ -x "$bench" ] || { echo "No $bench; build first." >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed." >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (apt-get install time)." >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin="taskset -c 0-7"

placement=$($pin "$bench" --frames 1 --write-inputs "$work" | grep '^PLACEMENT')
eval "$(echo "$placement" | sed 's/^PLACEMENT //')"   # x y width height sigma reduced_*

# Same canvas: centred fill of the screen, reduced, blurred, enlarged and darkened, the fitted
# screen over it, and the camera scaled to the slot with the person mask as its alpha, overlaid
# at the same place.
graph="[0:v]loop=loop=-1:size=1,split=2[s1][s2];
[s1]crop=2560:1440,scale=${reduced_width}:${reduced_height}:flags=area,gblur=sigma=${reduced_sigma_x}:sigmaV=${reduced_sigma_y},scale=2560:1440:flags=bilinear,colorchannelmixer=rr=0.76:gg=0.76:bb=0.76[back];
[s2]scale=2304:1440:flags=bilinear[fit];
[back][fit]overlay=128:0[base];
[1:v]loop=loop=-1:size=1,scale=${width}:${height}:flags=area,format=bgra[cam];
[2:v]loop=loop=-1:size=1,scale=${width}:${height}:flags=bilinear,format=gray[m];
[cam][m]alphamerge[cut];
[base][cut]overlay=${x}:${y}:format=auto,format=bgra"

# Prints "cpu_s wall_s" of one whole run.
measure() {
    if ! /usr/bin/time -f '%U %S %e' -o "$work/time" "$@" >"$work/out" 2>"$work/err"; then
        cat "$work/out" "$work/err" >&2
        exit 1
    fi
    awk '{ printf "%.3f %.3f\n", $1 + $2, $3 }' "$work/time"
}
ours() { measure $pin "$bench" --frames "$1"; }
theirs() {
    measure $pin ffmpeg -v error -nostdin \
        -f rawvideo -pix_fmt bgra -s 2560x1600 -i "$work/screen.bgra" \
        -f rawvideo -pix_fmt bgra -s 1920x1080 -i "$work/camera.bgra" \
        -f rawvideo -pix_fmt gray -s 256x144 -i "$work/mask.gray" \
        -filter_complex "$graph" -filter_complex_threads 8 -filter_threads 8 \
        -frames:v "$1" -f null -
}
ours_in_process=$($pin "$bench" --frames "$frames" | grep '^COMPOSE_BENCH')
# Each run: FRAMES and twice FRAMES on each side, the sides in turn first; per frame each side
# costs (CPU or wall time of the long run - the short one) / FRAMES.
: >"$work/runs"
for ((run = 0; run < runs; ++run)); do
    if ((run % 2 == 0)); then
        read -r o1c o1w <<<"$(ours "$frames")"; read -r t1c t1w <<<"$(theirs "$frames")"
        read -r t2c t2w <<<"$(theirs $((2 * frames)))"; read -r o2c o2w <<<"$(ours $((2 * frames)))"
    else
        read -r t1c t1w <<<"$(theirs "$frames")"; read -r o1c o1w <<<"$(ours "$frames")"
        read -r o2c o2w <<<"$(ours $((2 * frames)))"; read -r t2c t2w <<<"$(theirs $((2 * frames)))"
    fi
    awk -v n="$frames" -v o1c="$o1c" -v o1w="$o1w" -v o2c="$o2c" -v o2w="$o2w" \
        -v t1c="$t1c" -v t1w="$t1w" -v t2c="$t2c" -v t2w="$t2w" 'BEGIN {
        printf "%.4f %.5f %.4f %.5f\n", (o2c - o1c) / n * 1000, (o2w - o1w) / n, (t2c - t1c) / n * 1000, (t2w - t1w) / n
    }' >>"$work/runs"
    tail -1 "$work/runs" | awk -v r="$run" '{ printf "COMPOSE_RUN run=%d ours_cpu_ms=%.2f ours_ms=%.2f ffmpeg_cpu_ms=%.2f ffmpeg_ms=%.2f\n", r, $1, $2 * 1000, $3, $4 * 1000 }'
done

echo "$ours_in_process"
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { awk -v c="$1" '{ print $c }' "$work/runs" | median; }
spread() { awk "{ print $1 }" "$work/runs" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f-%.2f", lo, hi }'; }
awk -v n="$frames" -v runs="$runs" -v oc="$(col 1)" -v ow="$(col 2)" -v tc="$(col 3)" -v tw="$(col 4)" \
    -v rc="$(spread '$3 / $1')" -v rf="$(spread '$4 / $2')" 'BEGIN {
    printf "COMPOSE_VERSUS case=screen_cutout_1440p frames=%d runs=%d side=ours cpu_ms_per_frame=%.2f fps=%.1f\n", n, runs, oc, 1 / ow
    printf "COMPOSE_VERSUS case=screen_cutout_1440p frames=%d runs=%d side=ffmpeg cpu_ms_per_frame=%.2f fps=%.1f\n", n, runs, tc, 1 / tw
    printf "RATIO cpu_ffmpeg_over_ours=%.2f (%s) fps_ours_over_ffmpeg=%.2f (%s)\n", tc / oc, rc, tw / ow, rf
}'
