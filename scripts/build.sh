#!/usr/bin/env bash
# Configures and builds VornelSubServer into ./build (or $VSS_BUILD_DIR).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VSS_BUILD_DIR:-$here/build}"
jobs="$(nproc)"
[ "$jobs" -gt 12 ] && jobs=12
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VSS_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$build" -j "$jobs"
