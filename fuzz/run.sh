#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the protocol fuzzer with clang, libFuzzer, AddressSanitizer and
# UBSan, and runs it for a bounded time (default 60 s) from the seed corpus
# in fuzz/corpus. New inputs go to the build folder's corpus; a crash leaves
# its input in the build folder and makes this script fail.
#   fuzz/run.sh [seconds]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
seconds="${1:-60}"
build="${VSS_FUZZ_BUILD:-$root/build-fuzz}"
jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVSS_FUZZ=ON -DVSS_SANITIZE=ON -DVSS_TESTS=OFF -DVSS_BENCH=OFF >/dev/null
cmake --build "$build" --target server_fuzz -j "$jobs"

mkdir -p "$build/corpus" "$build/artifacts"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:quarantine_size_mb=32}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
echo "fuzzing the note protocol for ${seconds} s"
set +e
"$build/bin/server_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=60 -rss_limit_mb=2048 -detect_leaks=0 \
  -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$build/corpus" "$here/corpus" >"$build/fuzz.log" 2>&1
status=$?
set -e
grep -v -E '^(#[0-9]+[[:space:]]+(NEW|REDUCE|pulse)|"|###### )' "$build/fuzz.log" | tail -n 60 || true
if [ "$status" -ne 0 ]; then
  echo "the fuzzer failed (status $status); inputs in $build/artifacts" >&2
  exit "$status"
fi
