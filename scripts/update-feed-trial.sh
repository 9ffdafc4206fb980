#!/usr/bin/env bash
# Launches Vantory against a misbehaving update feed on the loopback interface and watches it
# from outside while the launch's automatic check runs: the resident memory above a launch with
# a well-behaved feed, the window's answer time to the window manager's ping, and when the
# server saw the check end.
# Usage: scripts/update-feed-trial.sh [MODE...]   (modes of scripts/hostile-feed-server.py;
#        default: endless drip notes20 bignotes; build first with scripts/build.sh)
# Runs inside the private test environment; SECONDS_PER_RUN (default 25) is each launch's time.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTORY_BUILD_DIR:-$top/build}
app=$build/vantory
ping=$build/tests/app/bench/bench_window_ping
[ -x "$app" ] && [ -x "$ping" ] || { echo "No $app or $ping; build first." >&2; exit 1; }
if [ -z "${VANTORY_TEST_ENV:-}" ]; then exec bash "$top/scripts/test-env.sh" bash "$0" "$@"; fi
modes=("$@")
[ ${#modes[@]} -eq 0 ] && modes=(endless drip notes20 bignotes)
run_seconds=${SECONDS_PER_RUN:-25}
work=$(mktemp -d /tmp/vantory-feed-trial.XXXXXX)
trap 'rm -rf "$work"' EXIT

# One launch: prints "peak_rss_kb=… ping: …" and the server's line.
launch() {
  local mode=$1 out=$work/$1
  mkdir -p "$out/config" "$out/data"
  python3 "$top/scripts/hostile-feed-server.py" "$mode" "$out/port" >"$out/server.log" &
  local server=$!
  for _ in $(seq 100); do [ -s "$out/port" ] && break; sleep 0.05; done
  XDG_CONFIG_HOME=$out/config XDG_DATA_HOME=$out/data VANTORY_SYNTHETIC_DEVICES=1 QT_QPA_PLATFORM=xcb \
    VANTORY_UPDATE_FEED_URL="http://127.0.0.1:$(cat "$out/port")/vantory/appcast.json" \
    "$app" >"$out/app.log" 2>&1 &
  local pid=$! peak=0 start=$SECONDS
  "$ping" Vantory 50 "$((run_seconds - 3))" >"$out/ping.log" 2>&1 &
  local pinger=$!
  while [ $((SECONDS - start)) -lt "$run_seconds" ] && kill -0 "$pid" 2>/dev/null; do
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    [ "${rss:-0}" -gt "$peak" ] && peak=$rss
    # The alert of a newer version is looked at, then left open: the window still answers.
    if [ "$mode" = bignotes ] && [ ! -e "$out/shot.png" ] && [ $((SECONDS - start)) -ge 8 ]; then
      ffmpeg -loglevel error -f x11grab -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 "$out/shot.png" </dev/null &&
        cp "$out/shot.png" "${TRIAL_SHOT_DIR:-$work}/update-alert-$mode.png"
    fi
    sleep 0.1
  done
  wait "$pinger"
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  kill "$server" 2>/dev/null; wait "$server" 2>/dev/null
  echo "$peak"
}

base_peak=$(launch none)
echo "TRIAL mode=none peak_rss=$((base_peak / 1024))MB $(tail -1 "$work/none/ping.log")"
for mode in "${modes[@]}"; do
  peak=$(launch "$mode")
  echo "TRIAL mode=$mode peak_rss=$((peak / 1024))MB above_well_behaved=$(((peak - base_peak) / 1024))MB" \
       "$(tail -1 "$work/$mode/ping.log")"
  sed 's/^/  /' "$work/$mode/server.log"
  grep '^t=' "$work/$mode/ping.log" | awk '{print $2}' | tr '\n' ' ' | sed 's/^/  per second: /'; echo
done
