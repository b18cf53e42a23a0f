#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Power cuts at length: the program under the power-cut shim, killed and cut
# CYCLES times (default 200; CI runs 6), every confirmed note checked after
# each cut. Its line "power cuts:" gives the cycles run and the notes lost,
# which must be 0; then the same server with its syncs weakened, which must
# lose notes (else the cut would prove nothing). The store grows by a few
# thousand notes a cycle, and each cut checks all of them: 300 cycles took
# 13 minutes here (1.15 million notes).
#
#   bench/powercut.sh [CYCLES]     builds into ./build (POWERCUT_BUILD_DIR to change)
#   VSS_POWERCUT_SEED=N            replays a run whose seed a failure printed
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${POWERCUT_BUILD_DIR:-$repo/build}"
cycles="${1:-200}"

bash "$repo/scripts/setup.sh"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVSS_TESTS=ON >/dev/null
cmake --build "$build" -j "${POWERCUT_JOBS:-6}" --target reliability_powercut_test VornelSubServer vss_powercut
export QT_QPA_PLATFORM=offscreen
log="$build/powercut.log"
echo "powercut: $cycles cycles; the whole output goes to $log"
VSS_POWERCUT_CYCLES="$cycles" "$build/bin/reliability_powercut_test" \
  --gtest_filter='PowerCut.EveryConfirmedNoteSurvivesPowerCuts:PowerCut.WeakenedSyncsLoseConfirmedNotes' 2>&1 |
  tee "$log" | grep --line-buffered -E '^(power-cut seed|cut [0-9]+ |power cuts:|weakened syncs:|\[  (PASSED|FAILED) )|Failure'
