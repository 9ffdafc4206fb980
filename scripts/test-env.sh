#!/usr/bin/env bash
# Runs a command in a private test environment: its own HOME and XDG folders, an Xvfb display
# on a free number, and a PulseAudio daemon whose default sink is a null sink ("system sound")
# with a sine source as the default microphone. Everything started here is stopped by pid.
set -uo pipefail

root=$(mktemp -d /tmp/vantory-test.XXXXXX)
export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_CONFIG_HOME=$root/home/.config \
       XDG_DATA_HOME=$root/home/.local/share XDG_CACHE_HOME=$root/home/.cache
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$HOME/Videos"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
# GoogleTest's TempDir() and every other temporary file: fixed names there stay apart when two
# suites run at once, and whatever a test leaves goes with the environment.
# Open to all like /tmp, for tests that drop to another user.
export TEST_TMPDIR=$root/tmp TMPDIR=$root/tmp
chmod 0711 "$root"
mkdir -m 1777 -p "$TMPDIR"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export VANTORY_TEST_ENV=1

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  # The daemon is not our child: wait for it to go before its runtime folder does.
  if [ -n "${pulse_pid:-}" ] && kill "$pulse_pid" 2>/dev/null; then
    for _ in $(seq 100); do kill -0 "$pulse_pid" 2>/dev/null || break; sleep 0.05; done
  fi
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Display: Xvfb writes the number it chose to the descriptor we give it. -noreset: a server that
# resets whenever its last client leaves refuses the next test's connection for a moment.
if command -v Xvfb >/dev/null; then
  exec 3<> "$root/displayfd"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -ac -noreset >"$root/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    n=$(tr -dc 0-9 < "$root/displayfd")
    [ -n "$n" ] && break
    sleep 0.05
  done
  exec 3>&-
  if [ -n "${n:-}" ]; then export DISPLAY=:$n; else echo "test-env: Xvfb did not start" >&2; fi
fi

# Sound: a user-mode daemon of our own, reached through the runtime folder.
if command -v pulseaudio >/dev/null; then
  cat > "$root/pulse.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=vantory_system sink_properties=device.description=System
load-module module-sine-source source_name=vantory_mic frequency=440
set-default-sink vantory_system
set-default-source vantory_mic
PA
  export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
  pulseaudio -n -F "$root/pulse.pa" --daemonize=yes --exit-idle-time=-1 --use-pid-file=yes \
    --log-target=file:"$root/pulse.log" >/dev/null 2>&1
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  pulse_pid=$(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null)
  pactl info >/dev/null 2>&1 || echo "test-env: PulseAudio did not start" >&2
fi

"$@"
