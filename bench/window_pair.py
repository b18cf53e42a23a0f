#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The server window's cost: login and putnote at 64 connections with the
server window shown (offscreen) against the same build with no console.

Runs the pair interleaved REPS times, the two in turn going first, each run
on a fresh store, and prints each figure's medians and their ratio
window / none (the window must keep at least 0.9), and the ratio of the
server's requests per CPU second, which other load on the machine moves less.

  bench/window_pair.py --build BUILD [--reps 5] [--seconds 3]
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile


def cpu_seconds(pid):
    """User plus system time the process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run_once(build, kind, op, seconds):
    """Requests per second, and requests per CPU second of the server."""
    with tempfile.TemporaryDirectory(prefix="vss-window-pair-") as root:
        data = os.path.join(root, "data")
        os.makedirs(data)
        server = subprocess.Popen(
            [os.path.join(build, "bin", "vss_bench_console_server"), "--data", data, "--console", kind],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, text=True)
        try:
            port = int(server.stdout.readline())
            cpu_before = cpu_seconds(server.pid)
            out = subprocess.run(
                [os.path.join(build, "bin", "vss_loadgen"), "--port", str(port), "--op", op, "--conns", "64",
                 "--seconds", str(seconds), "--warmup", "0.5"],
                check=True, capture_output=True, text=True, timeout=120).stdout
            cpu = cpu_seconds(server.pid) - cpu_before
        finally:
            server.send_signal(signal.SIGTERM)
            server.wait(timeout=30)
    fields = dict(kv.split("=", 1) for kv in out.split() if "=" in kv)
    return float(fields["rate"]), float(fields["requests"]) / cpu if cpu > 0 else 0.0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True)
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--seconds", type=float, default=3.0)
    args = ap.parse_args()
    ok = True
    for op in ("login", "putnote"):
        rates = {"none": [], "window": []}
        per_cpu = {"none": [], "window": []}
        for rep in range(args.reps):
            # Each kind goes first in every other pair, so neither gains from
            # its place.
            for kind in ("none", "window") if rep % 2 == 0 else ("window", "none"):
                rate, efficiency = run_once(args.build, kind, op, args.seconds)
                rates[kind].append(rate)
                per_cpu[kind].append(efficiency)
        none = statistics.median(rates["none"])
        window = statistics.median(rates["window"])
        ratio = window / none if none else 0.0
        ok = ok and ratio >= 0.9
        # Requests per CPU second of the server: what the window costs the
        # server itself, less moved by other load on the machine.
        cpu_ratio = statistics.median(per_cpu["window"]) / statistics.median(per_cpu["none"])
        print("%-8s 64 conns  none %9.1f/s  window %9.1f/s  ratio %.3f  %s  (per CPU second: ratio %.3f)"
              % (op, none, window, ratio, "ok" if ratio >= 0.9 else "BELOW 0.9", cpu_ratio))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
