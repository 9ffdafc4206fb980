#!/usr/bin/env bash
# Installs what is missing, then configures and builds Vantory into build/ (or $VANTORY_BUILD_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
build=${VANTORY_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${VANTORY_BUILD_TYPE:-RelWithDebInfo} ${VANTORY_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "${VANTORY_JOBS:-$(nproc)}"
