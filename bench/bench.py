#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs every benchmark figure against its limit and writes the results.

Called by bench/run.sh after the Release build. Each figure is measured
BENCH_REPS times (default 3) and its median is reported beside its limit,
measured in the same run on the same machine:

  login, getnotes, mix   against the epoll echo server (the loopback ceiling)
  putnote                against SQLite's raw one-row insert-and-commit rate
                         with the server's journal mode and synchronous setting
  cost growth            getnotes with 100,000 notes of other accounts stored
                         against the same with 1,000
  memory                 100 idle clients; a 64 MiB frame without 0x03

The server under test is the program VornelSubServer when it has been built,
else vss_bench_server (the note server without its user interface).
"""

import argparse
import csv
import os
import shutil
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

CONNS = [1, 8, 64, 100]
OPS = ["login", "putnote", "getnotes", "mix"]


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def parse_kv(line):
    out = {}
    for part in line.split():
        if "=" in part:
            k, v = part.split("=", 1)
            try:
                out[k] = float(v)
            except ValueError:
                out[k] = v
    return out


def free_port_pair():
    """A port p with p and p + 1 free (the program listens on both)."""
    for _ in range(200):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        p = s.getsockname()[1]
        s.close()
        if p >= 65535:
            continue
        try:
            t = socket.socket()
            t.bind(("127.0.0.1", p + 1))
            t.close()
            return p
        except OSError:
            continue
    raise RuntimeError("no pair of free ports")


def wait_port(port, proc, seconds=30.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if proc.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


class Server:
    """One fresh server under test in its own folders."""

    def __init__(self, bench, root):
        self.bench = bench
        self.root = root
        self.proc = None
        self.port = None
        self.counter = os.path.join(root, "prepares")
        self.stderr_path = os.path.join(root, "server.stderr")

    def store_path(self):
        if self.bench.kind == "bench_server":
            return os.path.join(self.root, "data", "qordnotes")
        for dirpath, _, files in os.walk(os.path.join(self.root, "data")):
            if "qordnotes" in files:
                return os.path.join(dirpath, "qordnotes")
        return None

    def start(self):
        os.makedirs(os.path.join(self.root, "data"), exist_ok=True)
        env = dict(os.environ)
        env["QT_QPA_PLATFORM"] = "offscreen"
        env["VSS_PREPARE_COUNT_FILE"] = self.counter
        if os.path.exists(self.bench.preload):
            env["LD_PRELOAD"] = self.bench.preload
        with open(self.counter, "wb") as f:
            f.write(b"\0" * 8)
        port = free_port_pair()
        if self.bench.kind == "program":
            config = os.path.join(self.root, "config", "VornelSubServer")
            os.makedirs(config, exist_ok=True)
            os.makedirs(os.path.join(self.root, "home"), exist_ok=True)
            with open(os.path.join(config, "Preferences"), "w") as f:
                f.write('<?xml version="1.0" encoding="UTF-8"?><preferences>'
                        "<BonjourName>bench</BonjourName><RunAtStart>True</RunAtStart>"
                        "<BonjourPort>%d</BonjourPort><DebugLog>False</DebugLog>"
                        "<StartAtLogin>False</StartAtLogin></preferences>" % port)
            env["XDG_DATA_HOME"] = os.path.join(self.root, "data")
            env["XDG_CONFIG_HOME"] = os.path.join(self.root, "config")
            env["HOME"] = os.path.join(self.root, "home")
            cmd = [self.bench.program]
        else:
            cmd = [self.bench.bench_server, "--data", os.path.join(self.root, "data"), "--port", str(port)]
        self.err = open(self.stderr_path, "ab")
        self.proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=self.err,
                                     stdin=subprocess.DEVNULL)
        self.port = port
        if not wait_port(port, self.proc):
            self.stop()
            raise RuntimeError("the server did not listen on %d (see %s)" % (port, self.stderr_path))
        return self

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                log("bench: the server did not end on SIGTERM; killed")
                self.proc.kill()
                self.proc.wait()
        if self.proc:
            self.err.close()
        self.proc = None


class Bench:
    def __init__(self, args):
        self.bin = os.path.join(args.build, "bin")
        self.seconds = args.seconds
        self.reps = args.reps
        self.tmp = tempfile.mkdtemp(prefix="vss-bench-", dir=args.tmp)
        self.loadgen = os.path.join(self.bin, "vss_loadgen")
        self.echo = os.path.join(self.bin, "vss_echo_server")
        self.sqlite = os.path.join(self.bin, "vss_sqlite_commit")
        self.memprobe = os.path.join(self.bin, "vss_memprobe")
        self.preload = os.path.join(self.bin, "vss_prepare_count.so")
        self.program = os.path.join(self.bin, "VornelSubServer")
        self.bench_server = os.path.join(self.bin, "vss_bench_server")
        want = args.server
        if want == "none":
            want = None
        elif want == "auto":
            want = "program" if os.access(self.program, os.X_OK) else "bench_server"
        if want == "bench_server" and not os.access(self.bench_server, os.X_OK):
            want = None
        if want == "program" and not os.access(self.program, os.X_OK):
            want = None
        self.kind = want
        self.rows = []  # raw measurements
        self.runs = 0

    def fresh_root(self):
        self.runs += 1
        root = os.path.join(self.tmp, "run%03d" % self.runs)
        os.makedirs(root)
        return root

    def run_tool(self, cmd, timeout=300):
        r = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
        if r.stderr.strip():
            log(r.stderr.strip())
        lines = [l for l in r.stdout.splitlines() if "=" in l]
        if not lines:
            raise RuntimeError("%s gave no figure (exit %d)" % (os.path.basename(cmd[0]), r.returncode))
        kv = parse_kv(lines[-1])
        kv["exit"] = r.returncode
        return kv

    def loadgen_run(self, port, op, conns, echo=False, counter=None, tag=None):
        cmd = [self.loadgen, "--port", str(port), "--op", op, "--conns", str(conns),
               "--seconds", str(self.seconds), "--warmup", "0.5"]
        if echo:
            cmd.append("--echo")
        if counter:
            cmd += ["--prepare-counter", counter]
        if tag:
            cmd += ["--tag", tag]
        return self.run_tool(cmd)

    def record(self, rep, figure, conns, kv):
        row = dict(kv)
        row.update({"rep": rep, "figure": figure, "conns": conns})
        self.rows.append(row)
        log("  %-22s conns=%-4s %s" % (figure, conns, " ".join(
            "%s=%s" % (k, kv[k]) for k in ("rate", "median_us", "p99_us", "errors", "prepares_per_request",
                                          "growth_kib", "peak_growth_kib", "left_growth_kib", "sent_kib",
                                          "cut", "us_per_read") if k in kv)))

    # ---- the limits ----
    def echo_figures(self, rep):
        proc = subprocess.Popen([self.echo, "--port", "0"], stdout=subprocess.PIPE, text=True)
        port = int(proc.stdout.readline())
        try:
            for c in CONNS:
                self.record(rep, "echo", c, self.loadgen_run(port, "login", c, echo=True))
        finally:
            proc.terminate()
            proc.wait()

    def sqlite_figures(self, rep):
        d = self.fresh_root()
        self.record(rep, "sqlite_commit_wal_full", 0,
                    self.run_tool([self.sqlite, "--dir", d, "--journal", "wal", "--sync", "full",
                                   "--seconds", str(self.seconds)]))
        self.record(rep, "sqlite_commit_delete_full", 0,
                    self.run_tool([self.sqlite, "--dir", d, "--journal", "delete", "--sync", "full",
                                   "--seconds", str(self.seconds)]))
        for others, index in ((1000, False), (100000, False), (100000, True)):
            self.record(rep, "sqlite_read10_%d%s" % (others, "_index" if index else ""), 0,
                        self.run_tool([self.sqlite, "--dir", d, "--read", "--others", str(others),
                                       "--seconds", "1"] + (["--index"] if index else [])))

    # ---- the server ----
    def server_figures(self, rep):
        for op in OPS:
            for c in CONNS:
                srv = Server(self, self.fresh_root()).start()
                try:
                    kv = self.loadgen_run(srv.port, op, c, counter=srv.counter, tag="r%dc%d" % (rep, c))
                finally:
                    srv.stop()
                self.record(rep, op, c, kv)

    def prefill(self, store, notes, accounts=1000):
        db = sqlite3.connect(store)
        cur = db.cursor()
        first = cur.execute("SELECT COALESCE(MAX(id), 0) FROM qord1user").fetchone()[0] + 1
        cur.executemany(
            "INSERT INTO qord1user (username, password, firstconnection, lastconnection, name, emailaddress, "
            "lastipnumber, smsphonenumber, smscredits) VALUES (?, 'x', '2024-01-01 00:00:00', "
            "'0000-00-00 00:00:00', 'Other', '', '0.0.0.0', '', 0.0)",
            (("other%d" % i,) for i in range(accounts)))
        text = "QSBub3RlIHN0b3JlZCBiZWZvcmUgdGhlIHNlcnZlciBzdGFydGVkLg=="
        cur.executemany(
            "INSERT INTO qord1note (useridfrom, useridto, priority, type, loaded, creationdate, modifieddate, "
            "loadeddate, alarmdate, deliverydate, localnoteid, category, theme, themeattributes, note, crc) "
            "VALUES (?, ?, 1, 1, 'N', '2024-01-01 00:00:00', '0000-00-00 00:00:00', '0000-00-00 00:00:00', "
            "'0000-00-00 00:00:00', '2024-01-01 00:00:00', 'L', 'Work', 'Yellow', '', ?, '000000000000001')",
            ((first + (i * 7) % accounts, first + i % accounts, text) for i in range(notes)))
        db.commit()
        db.close()

    def growth_figures(self, rep):
        for notes in (1000, 100000):
            root = self.fresh_root()
            srv = Server(self, root).start()  # makes the store
            srv.stop()
            store = srv.store_path()
            if not store:
                raise RuntimeError("the server made no store under %s" % root)
            self.prefill(store, notes)
            srv = Server(self, root).start()
            try:
                kv = self.loadgen_run(srv.port, "getnotes", 1, counter=srv.counter, tag="g%d" % rep)
            finally:
                srv.stop()
            self.record(rep, "getnotes_stored_%d" % notes, 1, kv)

    def memory_figures(self, rep):
        srv = Server(self, self.fresh_root()).start()
        try:
            self.record(rep, "memory_idle", 100,
                        self.run_tool([self.memprobe, "idle", "--port", str(srv.port), "--pid",
                                       str(srv.proc.pid), "--conns", "100"]))
            self.record(rep, "memory_flood", 1,
                        self.run_tool([self.memprobe, "flood", "--port", str(srv.port), "--pid",
                                       str(srv.proc.pid), "--mib", "64"]))
        finally:
            srv.stop()

    def run(self):
        for rep in range(1, self.reps + 1):
            log("bench: round %d of %d" % (rep, self.reps))
            self.echo_figures(rep)
            self.sqlite_figures(rep)
            if self.kind:
                self.server_figures(rep)
                self.growth_figures(rep)
                self.memory_figures(rep)
        shutil.rmtree(self.tmp, ignore_errors=True)


# ---- the report ----
def median_of(rows, figure, conns, key):
    vals = [r[key] for r in rows if r["figure"] == figure and r["conns"] == conns and key in r
            and isinstance(r[key], float)]
    return statistics.median(vals) if vals else None


def fmt(v, digits=0):
    if v is None:
        return "n/a"
    if digits == 0:
        return "{:,.0f}".format(v)
    return "{:,.{d}f}".format(v, d=digits)


def report(bench, out):
    rows = bench.rows
    summary = []  # figure, conns, value, unit, limit name, limit, ratio, target, verdict, median_us, p99_us

    def add(figure, conns, value, unit, limit_name, limit, ratio, target, verdict, med=None, p99=None):
        summary.append([figure, conns, value, unit, limit_name, limit, ratio, target, verdict, med, p99])

    def verdict(ok):
        return "n/a" if ok is None else ("ok" if ok else "MISSED")

    commit = median_of(rows, "sqlite_commit_wal_full", 0, "rate")
    for c in CONNS:
        add("echo", c, median_of(rows, "echo", c, "rate"), "req/s", "", None, None, "", "",
            median_of(rows, "echo", c, "median_us"), median_of(rows, "echo", c, "p99_us"))
    targets = {("login", 64): 0.4, ("getnotes", 64): 0.3, ("putnote", 64): 0.5}
    for op in OPS:
        for c in CONNS:
            v = median_of(rows, op, c, "rate")
            if op == "putnote":
                lname, lim = "sqlite commit", commit
            else:
                lname, lim = "echo", median_of(rows, "echo", c, "rate")
            ratio = v / lim if v is not None and lim else None
            t = targets.get((op, c))
            ok = None if t is None or ratio is None else ratio >= t
            add(op, c, v, "req/s", lname, lim, ratio, (">= %.1f" % t) if t else "", verdict(ok) if t else "",
                median_of(rows, op, c, "median_us"), median_of(rows, op, c, "p99_us"))
    add("sqlite commit WAL+FULL", 0, commit, "commits/s", "", None, None, "", "")
    add("sqlite commit DELETE+FULL", 0, median_of(rows, "sqlite_commit_delete_full", 0, "rate"), "commits/s",
        "", None, None, "", "")
    for name in ("sqlite_read10_1000", "sqlite_read10_100000", "sqlite_read10_100000_index"):
        add(name.replace("_", " "), 0, median_of(rows, name, 0, "us_per_read"), "us/read", "", None, None, "", "")
    g1 = median_of(rows, "getnotes_stored_1000", 1, "rate")
    g2 = median_of(rows, "getnotes_stored_100000", 1, "rate")
    add("getnotes, 1,000 stored", 1, g1, "req/s", "", None, None, "", "",
        median_of(rows, "getnotes_stored_1000", 1, "median_us"), median_of(rows, "getnotes_stored_1000", 1, "p99_us"))
    growth = g1 / g2 if g1 and g2 else None
    add("getnotes, 100,000 stored", 1, g2, "req/s", "1,000 stored", g1, growth, "cost <= 1.5",
        verdict(None if growth is None else growth <= 1.5),
        median_of(rows, "getnotes_stored_100000", 1, "median_us"),
        median_of(rows, "getnotes_stored_100000", 1, "p99_us"))
    prep = [median_of(rows, op, 64, "prepares_per_request") for op in OPS]
    prep = [p for p in prep if p is not None]
    if prep:
        worst = max(prep)
        add("prepares per request (worst op, 64)", 64, worst, "prepares", "kept", 0.0, None, "< 0.01",
            verdict(worst < 0.01))
    idle = median_of(rows, "memory_idle", 100, "growth_kib")
    add("memory, 100 idle clients", 100, idle / 1024 if idle is not None else None, "MiB", "8 MiB", 8.0,
        idle / 1024 / 8 if idle is not None else None, "<= 1.0", verdict(None if idle is None else idle <= 8 * 1024))
    sent = median_of(rows, "memory_flood", 1, "sent_kib")
    cut = median_of(rows, "memory_flood", 1, "cut")
    ok_cut = None if cut is None else (cut >= 1 and sent is not None and sent < 40 * 1024)
    add("flood: sent before cut", 1, sent / 1024 if sent is not None else None, "MiB", "16 MiB + socket buffers",
        16.0, sent / 1024 / 16 if sent is not None else None, "cut, < 40 MiB", verdict(ok_cut))
    peak = median_of(rows, "memory_flood", 1, "peak_growth_kib")
    add("flood: peak growth", 1, peak / 1024 if peak is not None else None, "MiB", "", None, None, "", "")
    left = median_of(rows, "memory_flood", 1, "left_growth_kib")
    add("flood: growth left after cut", 1, left / 1024 if left is not None else None, "MiB", "given back", 2.0,
        None, "<= 2 MiB", verdict(None if left is None else left <= 2 * 1024))

    # Table
    hdr = ["figure", "conns", "value", "unit", "median us", "p99 us", "limit", "limit value", "ratio", "target",
           "verdict"]
    table = []
    for f, c, v, u, ln, lim, ratio, t, vd, med, p99 in summary:
        digits = 2 if u in ("MiB", "us/read", "prepares") else 0
        table.append([f, str(c) if c else "", fmt(v, digits), u, fmt(med, 0) if med is not None else "",
                      fmt(p99, 0) if p99 is not None else "", ln,
                      fmt(lim, 2 if u == "MiB" else 0) if lim is not None else "",
                      fmt(ratio, 2) if ratio is not None else "", t, vd])
    widths = [max(len(hdr[i]), *(len(r[i]) for r in table)) for i in range(len(hdr))]
    lines = ["  ".join(h.ljust(w) for h, w in zip(hdr, widths)),
             "  ".join("-" * w for w in widths)]
    for r in table:
        lines.append("  ".join(x.ljust(w) for x, w in zip(r, widths)))
    server = {"program": "VornelSubServer", "bench_server": "vss_bench_server"}.get(bench.kind, "none built")
    head = ("Server under test: %s; %d rounds of %.1f s per figure, medians; machine: %d cores"
            % (server, bench.reps, bench.seconds, os.cpu_count() or 0))
    text = head + "\n" + "\n".join(lines) + "\n"
    print(text)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "table.txt"), "w") as f:
        f.write(text)
    keys = sorted({k for r in rows for k in r})
    with open(os.path.join(out, "runs.csv"), "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=["rep", "figure", "conns"] + [k for k in keys
                                                                       if k not in ("rep", "figure", "conns")])
        w.writeheader()
        for r in rows:
            w.writerow(r)
    with open(os.path.join(out, "summary.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["figure", "conns", "value", "unit", "limit", "limit_value", "ratio", "target", "verdict",
                    "median_us", "p99_us"])
        for row in summary:
            w.writerow(["" if x is None else (round(x, 4) if isinstance(x, float) else x) for x in row])
    chart(rows, commit, out)
    log("bench: results in %s" % out)
    return all(r[8] != "MISSED" for r in summary)


def chart(rows, commit, out):
    dat = os.path.join(out, "throughput.dat")
    series = ["echo"] + OPS
    with open(dat, "w") as f:
        f.write("# conns " + " ".join(series) + "\n")
        for c in CONNS:
            vals = [median_of(rows, s, c, "rate") for s in series]
            f.write("%d %s\n" % (c, " ".join("NaN" if v is None else "%.1f" % v for v in vals)))
    gnuplot = shutil.which("gnuplot")
    if not gnuplot:
        log("bench: gnuplot not found; no chart (scripts/setup.sh bench installs it)")
        return
    plots = ", ".join("'%s' using 1:%d with linespoints lw 2 title '%s'" % (dat, i + 2, s)
                      for i, s in enumerate(series))
    if commit:
        plots += ", %f with lines dt 2 lw 2 title 'SQLite commits/s (WAL, FULL)'" % commit
    script = """
set terminal pngcairo size 1000,640 enhanced font 'DejaVu Sans,11' noenhanced
set output '%s'
set title 'Note server throughput against connections (127.0.0.1, medians)'
set xlabel 'concurrent connections'
set ylabel 'requests per second'
set logscale x 2
set logscale y 10
set xtics (1, 8, 64, 100)
set grid
set key outside right
plot %s
""" % (os.path.join(out, "throughput.png"), plots)
    r = subprocess.run([gnuplot], input=script, text=True, capture_output=True)
    if r.returncode != 0:
        # Older gnuplot builds without cairo: the plain png terminal.
        script = script.replace("pngcairo size 1000,640 enhanced font 'DejaVu Sans,11' noenhanced",
                                "png size 1000,640")
        r = subprocess.run([gnuplot], input=script, text=True, capture_output=True)
    if r.returncode != 0:
        log("bench: gnuplot failed: " + r.stderr.strip())


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True, help="the Release build folder")
    ap.add_argument("--out", help="results folder (default BUILD/bench-results/<time>)")
    ap.add_argument("--reps", type=int, default=int(os.environ.get("BENCH_REPS", "3")))
    ap.add_argument("--seconds", type=float, default=float(os.environ.get("BENCH_SECONDS", "3")))
    ap.add_argument("--server", choices=["auto", "program", "bench_server", "none"],
                    default=os.environ.get("BENCH_SERVER", "auto"))
    ap.add_argument("--tmp", default=os.environ.get("BENCH_TMP"),
                    help="where the stores live (default the system temporary folder)")
    args = ap.parse_args()
    out = args.out or os.path.join(args.build, "bench-results", time.strftime("%Y%m%d-%H%M%S"))
    bench = Bench(args)
    if not bench.kind:
        log("bench: no server built (neither VornelSubServer nor vss_bench_server): measuring the limits only")
    bench.run()
    ok = report(bench, out)
    # A missed target is a finding, not a failure of the command; BENCH_STRICT=1 makes it one.
    return 3 if not ok and os.environ.get("BENCH_STRICT") == "1" else 0


if __name__ == "__main__":
    sys.exit(main())
