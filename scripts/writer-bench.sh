#!/usr/bin/env bash
# Times our movie writer beside the ffmpeg command line on CPUs 0-7: the same raw BGRA noise
# frames in, the same colour conversion (BT.709, limited range, bilinear) and the same encoder
# settings out (x264 veryfast, High, average bit rate w*h*30*0.15, maxrate 1.5x, bufsize 2x,
# GOP 60, no B-frames, 8 threads; prores_aw standard), no sound. Both are timed from outside
# by /usr/bin/time: CPU seconds (user + system) per second of video, frames a second over the
# whole run (finishing included), and peak resident memory. Each run times the two back to back,
# in turn first, so that a slow moment of the shared machine or the memory one freed for the
# other weighs on both alike; the ratios are taken run by run. Prints the medians and ours/ffmpeg
# ratios (CPU and memory: lower is better; throughput: higher is better), each ratio with the
# lowest and highest of its runs as the spread.
# Usage: scripts/writer-bench.sh [frames] [runs]   (default 600 frames = 20 s of video, 5 runs)
# On a shared machine the runs of one codec vary by up to a tenth: use more runs, one codec at
# a time (7 runs of the four rows take about 14 minutes).
# VANTORY_WRITER_BENCH_SIZES overrides the sizes ("1920x1080 2560x1440"), _CODECS the codecs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTORY_BUILD_DIR:-$top/build}
frames=${1:-600}
runs=${2:-5}
sizes=${VANTORY_WRITER_BENCH_SIZES:-1920x1080 2560x1440}
codecs=${VANTORY_WRITER_BENCH_CODECS:-h264 proRes422}
distinct=16
bench=$build/tests/platform/media/bench/media_bench
[ -x "$bench" ] || { echo "No $bench; build first." >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed." >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (apt-get install time)." >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin="taskset -c 0-7"

# Runs a command and prints "wall_s cpu_s peak_kb".
measure() {
    if ! /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >"$work/out" 2>"$work/err"; then
        cat "$work/out" "$work/err" >&2
        exit 1
    fi
    awk '{ printf "%s %.3f %s\n", $1, $2 + $3, $4 }' "$work/time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for size in $sizes; do
    w=${size%x*}
    h=${size#*x}
    "$bench" --write-frames "$w" "$h" "$distinct" "$work/frames.bgra"
    rate=$(awk -v w="$w" -v h="$h" 'BEGIN { printf "%d", w * h * 30 * 0.15 + 0.5 }')
    for codec in $codecs; do
        if [ "$codec" = h264 ]; then
            enc=(-c:v libx264 -preset veryfast -profile:v high -b:v "$rate" -maxrate $((rate + rate / 2))
                 -bufsize $((2 * rate)) -g 60 -bf 0 -threads 8 -pix_fmt yuv420p)
        else
            enc=(-c:v prores_aw -profile:v 2 -vendor apl0 -pix_fmt yuv422p10le)
        fi
        : >"$work/ours" && : >"$work/theirs"
        ours() { measure $pin "$bench" --feed "$codec" "$w" "$h" "$work/frames.bgra" "$frames" "$work/ours.mov" >>"$work/ours"; }
        theirs() {
            measure $pin ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt bgra -s "${w}x${h}" -framerate 30 \
                -stream_loop -1 -i "$work/frames.bgra" -frames:v "$frames" -filter_threads 8 \
                -vf "scale=flags=bilinear:out_color_matrix=bt709:out_range=tv" "${enc[@]}" \
                -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv \
                -movflags +write_colr "$work/theirs.mov" >>"$work/theirs"
        }
        for ((run = 0; run < runs; ++run)); do
            rm -f "$work/ours.mov" "$work/theirs.mov"
            if ((run % 2 == 0)); then ours && theirs; else theirs && ours; fi
        done
        col() { awk -v c="$2" '{ print $c }' "$work/$1" | median; }
        # Per run: cpu ours/ffmpeg, throughput ours/ffmpeg (wall ffmpeg/ours), memory ours/ffmpeg.
        paste -d ' ' "$work/ours" "$work/theirs" | awk '{ print $2 / $5, $4 / $1, $3 / $6 }' >"$work/ratios"
        ratio() {
            local c=$1
            awk -v c="$c" '{ print $c }' "$work/ratios" | median
            awk -v c="$c" 'NR == 1 || $c < lo { lo = $c } NR == 1 || $c > hi { hi = $c } END { print lo, hi }' "$work/ratios"
        }
        read -r rc <<<"$(ratio 1 | head -1)"; read -r rcl rch <<<"$(ratio 1 | tail -1)"
        read -r rt <<<"$(ratio 2 | head -1)"; read -r rtl rth <<<"$(ratio 2 | tail -1)"
        read -r rm_ <<<"$(ratio 3 | head -1)"; read -r rml rmh <<<"$(ratio 3 | tail -1)"
        awk -v codec="$codec" -v size="$size" -v n="$frames" -v runs="$runs" \
            -v ow="$(col ours 1)" -v oc="$(col ours 2)" -v om="$(col ours 3)" \
            -v tw="$(col theirs 1)" -v tc="$(col theirs 2)" -v tm="$(col theirs 3)" \
            -v rc="$rc" -v rcl="$rcl" -v rch="$rch" -v rt="$rt" -v rtl="$rtl" -v rth="$rth" \
            -v rm="$rm_" -v rml="$rml" -v rmh="$rmh" 'BEGIN {
            s = n / 30
            printf "WRITER_BENCH codec=%s size=%s frames=%d runs=%d", codec, size, n, runs
            printf " ours_cpu_per_video_s=%.3f ffmpeg_cpu_per_video_s=%.3f", oc / s, tc / s
            printf " ours_fps=%.1f ffmpeg_fps=%.1f", n / ow, n / tw
            printf " ours_peak_mb=%.0f ffmpeg_peak_mb=%.0f\n", om / 1024, tm / 1024
            printf "RATIO codec=%s size=%s cpu_ours_over_ffmpeg=%.2f (%.2f-%.2f) throughput_ours_over_ffmpeg=%.2f (%.2f-%.2f)",
                codec, size, rc, rcl, rch, rt, rtl, rth
            printf " memory_ours_over_ffmpeg=%.2f (%.2f-%.2f)\n", rm, rml, rmh
        }'
    done
done
