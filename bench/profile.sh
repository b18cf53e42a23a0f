#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What one request costs the note server, measured the same way after every
# change of the core: callgrind instructions per request of vss_bench_server
# for putnote, getnotes (10 notes) and login at 64 connections, and system
# calls per request at 1 and 64 connections (perf stat on the syscall
# tracepoints, or strace -c -f), printed as one small table; see
# bench/profile.py. Installs valgrind and strace (scripts/setup.sh bench),
# builds Release into ./build-bench (BENCH_BUILD_DIR to change) and writes
# BUILD/profile-results/<time>/. About 3 minutes.
#
#   bench/profile.sh [--ops putnote,getnotes,login] [--conns 64] [--tracer auto|perf|strace]
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$repo/build-bench}"

bash "$repo/scripts/setup.sh" bench

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVSS_BENCH=ON -DVSS_TESTS=OFF >/dev/null
cmake --build "$build" -j "${BENCH_JOBS:-6}" --target vss_loadgen vss_bench_server

exec python3 "$repo/bench/profile.py" --build "$build" "$@"
