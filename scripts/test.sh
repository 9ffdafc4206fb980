#!/usr/bin/env bash
# Installs, builds and runs every test inside a private test environment (folders, display,
# sound server). Arguments go to ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh"
build=${VANTORY_BUILD_DIR:-$top/build}
exec bash "$top/scripts/test-env.sh" ctest --test-dir "$build" --output-on-failure -j "${VANTORY_TEST_JOBS:-8}" "$@"
