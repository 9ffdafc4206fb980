#!/usr/bin/env bash
# Builds Vantory and makes its Debian package with CPack: build/vantory_<version>_<arch>.deb (or
# in $VANTORY_BUILD_DIR). Install it with `apt install ./build/vantory_*.deb`, which pulls in
# everything it needs at run time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh"
build=${VANTORY_BUILD_DIR:-$top/build}
rm -f "$build"/vantory_*.deb
(cd "$build" && cpack -G DEB -B "$build" >/dev/null)
ls "$build"/vantory_*.deb
