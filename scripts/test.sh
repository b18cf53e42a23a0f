#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. The last line is CTest's summary.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
if [ -x "$here/fuzz/run.sh" ]; then
  # A short run of the protocol fuzzer under AddressSanitizer and UBSan.
  bash "$here/fuzz/run.sh" "${VSS_FUZZ_SECONDS:-60}"
fi
jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8
cd "$here/build"
ctest --output-on-failure -j "$jobs" --timeout 900
