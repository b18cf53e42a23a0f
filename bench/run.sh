#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The benchmarks in one command: installs gnuplot, builds Release, measures
# every figure BENCH_REPS times (default 5), each time right after its limit
# (and the durable Redis peer, where it has one),
# and prints one table: medians, the median of the per-pair ratios and their
# spread; INVALID for a figure with a wrong answer or a failed run (exit
# status 2). Writes runs.csv, summary.csv, table.txt and throughput.png into
# BUILD/bench-results/<time>/. About 20 minutes; never past BENCH_MAX_MINUTES.
#
#   bench/run.sh                 build in ./build-bench (BENCH_BUILD_DIR to change)
#   BENCH_SECONDS=3              measuring time of each run
#   BENCH_MAX_MINUTES=30         no round is begun that would end later
#   BENCH_SERVER=auto|program|bench_server
#                                the program VornelSubServer when built, else the
#                                note server without user interface
#   BENCH_BASELINE=FILE          an earlier summary.csv whose spreads every ratio
#                                must keep (default bench/baseline/summary.csv)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$repo/build-bench}"

bash "$repo/scripts/setup.sh" bench

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVSS_BENCH=ON -DVSS_TESTS=OFF >/dev/null
jobs="${BENCH_JOBS:-6}"
cmake --build "$build" -j "$jobs" --target vss_loadgen vss_echo_server vss_sqlite_commit vss_memprobe vss_prepare_count
# The servers under test; either may be missing while the program is being built.
built=()
for target in VornelSubServer vss_bench_server; do
  if cmake --build "$build" -j "$jobs" --target "$target" >"$build/build-$target.log" 2>&1; then
    built+=("$target")
  else
    echo "bench: $target not built (see $build/build-$target.log)" >&2
  fi
done
# Only a server built just now is measured, never a stale binary.
if [ -z "${BENCH_SERVER:-}" ]; then
  case " ${built[*]:-} " in
    *" VornelSubServer "*) export BENCH_SERVER=program ;;
    *" vss_bench_server "*) export BENCH_SERVER=bench_server ;;
    *) export BENCH_SERVER=none ;;
  esac
fi

if [ -z "${BENCH_BASELINE+set}" ] && [ -f "$repo/bench/baseline/summary.csv" ]; then
  export BENCH_BASELINE="$repo/bench/baseline/summary.csv"
fi

exec python3 "$repo/bench/bench.py" --build "$build" "$@"
