#!/usr/bin/env bash
# Installs, builds and runs every test inside a private test environment (folders, display,
# sound server); then the recorder's and the main queue's tests once more under ThreadSanitizer
# (skipped when VANTORY_SKIP_TSAN=1), and the suite under AddressSanitizer with
# UndefinedBehaviorSanitizer (skipped when VANTORY_SKIP_ASAN=1). Arguments go to the first ctest
# and skip both stages.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh"
build=${VANTORY_BUILD_DIR:-$top/build}
bash "$top/scripts/test-env.sh" ctest --test-dir "$build" --output-on-failure -j "${VANTORY_TEST_JOBS:-8}" "$@"
if [ "${VANTORY_SKIP_TSAN:-0}" != 1 ] && [ $# -eq 0 ]; then
    tsan=${VANTORY_TSAN_BUILD_DIR:-$top/build-tsan}
    cmake -S "$top" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORY_TSAN=ON >/dev/null
    cmake --build "$tsan" --target test_engine test_platform_core -j "${VANTORY_JOBS:-$(nproc)}"
    bash "$top/scripts/test-env.sh" ctest --test-dir "$tsan" --output-on-failure -j 4 -R '^(Recorder|MainQueue)\.'
fi
if [ "${VANTORY_SKIP_ASAN:-0}" != 1 ] && [ $# -eq 0 ]; then
    asan=${VANTORY_ASAN_BUILD_DIR:-$top/build-asan}
    cmake -S "$top" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORY_ASAN=ON ${VANTORY_CMAKE_ARGS:-} >/dev/null
    cmake --build "$asan" -j "${VANTORY_JOBS:-$(nproc)}"
    # The touch-up benchmark's test only times kernels the touch-up tests check; sanitized, it
    # takes minutes.
    slow='^TouchUpBench\.'
    # Tests that show a take in the player: Qt Multimedia's video window leaks its backing store,
    # which only a full stack tells apart from a leak of ours (tests/asan.supp).
    video='^(PlayerWindowTest\.|TakeWindowTest\.RecordPauseResumeStopThenRenameAndDiscard$|StartupRoomTest\.ClosingTheMainWindowQuitsAndClosesThePlayerOpenedBesideIt$)'
    bash "$top/scripts/test-env.sh" ctest --test-dir "$asan" --output-on-failure -j "${VANTORY_TEST_JOBS:-8}" \
        -E "$slow|$video"
    ASAN_OPTIONS=fast_unwind_on_malloc=0 bash "$top/scripts/test-env.sh" \
        ctest --test-dir "$asan" --output-on-failure -j "${VANTORY_TEST_JOBS:-8}" -R "$video"
fi
