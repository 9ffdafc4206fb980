#!/usr/bin/env bash
# Installs, builds and runs every test inside a private test environment (folders, display,
# sound server), then the recorder's tests once more under ThreadSanitizer (skipped when
# VANTORY_SKIP_TSAN=1). Arguments go to ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh"
build=${VANTORY_BUILD_DIR:-$top/build}
bash "$top/scripts/test-env.sh" ctest --test-dir "$build" --output-on-failure -j "${VANTORY_TEST_JOBS:-8}" "$@"
if [ "${VANTORY_SKIP_TSAN:-0}" != 1 ] && [ $# -eq 0 ]; then
    tsan=${VANTORY_TSAN_BUILD_DIR:-$top/build-tsan}
    cmake -S "$top" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORY_TSAN=ON >/dev/null
    cmake --build "$tsan" --target test_engine -j "${VANTORY_JOBS:-$(nproc)}"
    bash "$top/scripts/test-env.sh" ctest --test-dir "$tsan" --output-on-failure -j 4 -R '^Recorder\.'
fi
