#!/usr/bin/env bash
# Installs, builds and starts Vantory. Arguments go to the program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh"
exec "${VANTORY_BUILD_DIR:-$top/build}/vantory" "$@"
