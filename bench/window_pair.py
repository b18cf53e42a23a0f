#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The server window's cost: login and putnote at 64 connections with the
server window shown (offscreen) against the same build with no console.

Runs the pair interleaved REPS times, the two in turn going first, each run
on a fresh store, and prints each figure's medians and their ratio
window / none (the window must keep at least 0.9).

  bench/window_pair.py --build BUILD [--reps 5] [--seconds 3]
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile


def run_once(build, kind, op, seconds):
    with tempfile.TemporaryDirectory(prefix="vss-window-pair-") as root:
        data = os.path.join(root, "data")
        os.makedirs(data)
        server = subprocess.Popen(
            [os.path.join(build, "bin", "vss_bench_console_server"), "--data", data, "--console", kind],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, text=True)
        try:
            port = int(server.stdout.readline())
            out = subprocess.run(
                [os.path.join(build, "bin", "vss_loadgen"), "--port", str(port), "--op", op, "--conns", "64",
                 "--seconds", str(seconds), "--warmup", "0.5"],
                check=True, capture_output=True, text=True, timeout=120).stdout
        finally:
            server.send_signal(signal.SIGTERM)
            server.wait(timeout=30)
    fields = dict(kv.split("=", 1) for kv in out.split() if "=" in kv)
    return float(fields["rate"])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True)
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--seconds", type=float, default=3.0)
    args = ap.parse_args()
    ok = True
    for op in ("login", "putnote"):
        rates = {"none": [], "window": []}
        for rep in range(args.reps):
            # Each kind goes first in every other pair, so neither gains from
            # its place.
            for kind in ("none", "window") if rep % 2 == 0 else ("window", "none"):
                rates[kind].append(run_once(args.build, kind, op, args.seconds))
        none = statistics.median(rates["none"])
        window = statistics.median(rates["window"])
        ratio = window / none if none else 0.0
        ok = ok and ratio >= 0.9
        print("%-8s 64 conns  none %9.1f/s  window %9.1f/s  ratio %.3f  %s"
              % (op, none, window, ratio, "ok" if ratio >= 0.9 else "BELOW 0.9"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
