#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs every benchmark figure against its limit and writes the results.

Called by bench/run.sh after the Release build. A figure is only meaningful
beside its limit measured at the same moment (the machines are shared and
the disk's commit rate drifts severalfold within an hour), so each figure is
measured in pairs, its limit right before it:

  limit, server, limit, server, ...      (BENCH_REPS pairs, default 5)

and the table gives the median of the per-pair ratios with their spread
(lowest and highest). The pairs of one round are taken figure after figure,
then the next round repeats them all, so a slow minute of the machine spoils
one pair of each figure instead of every pair of one.

  login, getnotes, mix   against the epoll echo server (the loopback ceiling)
  putnote                against SQLite's raw one-row insert-and-commit rate
                         with the server's journal mode and synchronous setting
  cost growth            getnotes with 1,000 notes of other accounts stored
                         against the same with 100,000, at 1 and 64 connections
  memory                 100 idle clients; a 64 MiB frame without 0x03
  commit designs         putnote with group commit and with a commit per
                         request, both from vss_bench_server (--commit
                         request), beside the same SQLite commit run, at 1,
                         8, 64 and 100 connections, with the requests per
                         group commit; getnotes@64 with the fetch marks in
                         the group's commit and in their own (--marks own)

A run that gives a wrong answer, ends with a non-zero status or leaves the
server ending badly makes its figure INVALID: the table says so instead of
showing a ratio, and the command exits with status 2.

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
GROWTH_CONNS = [1, 64]
GROWTH_STORED = (1000, 100000)
TARGETS = {("login", 64): 0.4, ("getnotes", 64): 0.25, ("putnote", 64): 3.0}
# Group commit against a commit per request, same binary, same pair.
DESIGN_TARGETS = {1: 0.95, 64: None}
GROWTH_TARGET = 1.5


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


class Invalid(Exception):
    """A run whose figure cannot be trusted; the message says why."""


class Server:
    """One fresh server under test in its own folders."""

    def __init__(self, bench, root, kind=None, args=()):
        self.bench = bench
        self.root = root
        self.kind = kind or bench.kind
        self.args = list(args)
        self.stdout_path = os.path.join(root, "server.stdout")
        self.proc = None
        self.port = None
        self.counter = os.path.join(root, "prepares")
        self.stderr_path = os.path.join(root, "server.stderr")

    def store_path(self):
        if self.kind == "bench_server":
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
        if self.kind == "program":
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
            cmd += self.args
        self.err = open(self.stderr_path, "ab")
        self.out = open(self.stdout_path, "ab")
        self.proc = subprocess.Popen(cmd, env=env, stdout=self.out, stderr=self.err, stdin=subprocess.DEVNULL)
        self.port = port
        if not wait_port(port, self.proc):
            self.stop()
            raise Invalid("the server did not listen on %d (see %s)" % (port, self.stderr_path))
        return self

    def stop(self):
        """Ends the server the way the desktop does; raises Invalid unless it ends cleanly with status 0."""
        if not self.proc:
            return
        status = self.proc.poll()
        killed = False
        if status is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                status = self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                killed = True
        self.err.close()
        self.out.close()
        self.proc = None
        if killed:
            raise Invalid("the server did not end on SIGTERM; killed (see %s)" % self.stderr_path)
        if status != 0:
            raise Invalid("the server ended with status %d (see %s)" % (status, self.stderr_path))

    def group_figures(self):
        """The bench server's last line: passes committed and the requests they answered."""
        try:
            with open(self.stdout_path) as f:
                lines = [l for l in f.read().splitlines() if l.startswith("group_commits=")]
        except OSError:
            return {}
        kv = parse_kv(lines[-1]) if lines else {}
        if kv.get("group_commits"):
            kv["batch"] = kv["grouped_requests"] / kv["group_commits"]
        return kv


class Bench:
    def __init__(self, args):
        self.bin = os.path.join(args.build, "bin")
        self.seconds = args.seconds
        self.reps = args.reps
        self.max_minutes = args.max_minutes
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
        self.rows = []  # every run
        self.runs = 0
        self.rounds_done = 0
        self.templates = {}  # stored notes -> root of a filled store

    def fresh_root(self):
        self.runs += 1
        root = os.path.join(self.tmp, "run%03d" % self.runs)
        os.makedirs(root)
        return root

    def run_tool(self, cmd, timeout=300):
        """The tool's figure line; raises Invalid on a non-zero status, reported errors or no figure."""
        try:
            r = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Invalid("%s did not end within %d s" % (os.path.basename(cmd[0]), timeout))
        if r.stderr.strip():
            log(r.stderr.strip())
        lines = [l for l in r.stdout.splitlines() if "=" in l]
        kv = parse_kv(lines[-1]) if lines else {}
        name = os.path.basename(cmd[0])
        if r.returncode != 0:
            raise Invalid("%s ended with status %d%s" % (name, r.returncode,
                                                        ", errors=%d" % kv["errors"] if "errors" in kv else ""))
        if not lines:
            raise Invalid("%s gave no figure" % name)
        if kv.get("errors", 0) != 0 or kv.get("valid", 1) != 1:
            raise Invalid("%s reported %d wrong answers" % (name, kv.get("errors", 0)))
        return kv

    def loadgen_run(self, port, op, conns, echo=False, counter=None):
        # Account names of their own in every run: a copied store never
        # holds accounts of the load generator.
        cmd = [self.loadgen, "--port", str(port), "--op", op, "--conns", str(conns),
               "--seconds", str(self.seconds), "--warmup", "0.5", "--tag", "r%d" % self.runs]
        if echo:
            cmd.append("--echo")
        if counter:
            cmd += ["--prepare-counter", counter]
        return self.run_tool(cmd)

    def record(self, rep, figure, conns, measure, pair=None):
        """Runs measure() and keeps its figures, or the reason it is invalid."""
        row, why = {}, ""
        try:
            row = dict(measure())
        except (Invalid, RuntimeError, OSError) as e:
            why = str(e)
        # The tools' own names for what they measured give way to the bench's.
        row.update({"rep": rep, "figure": figure, "conns": conns, "pair": pair or "", "valid": 0 if why else 1,
                    "why": why})
        self.rows.append(row)
        log("  %-24s conns=%-4s %s" % (figure, conns, row["why"] and "INVALID: " + row["why"] or " ".join(
            "%s=%s" % (k, row[k]) for k in ("rate", "median_us", "p99_us", "prepares_per_request",
                                           "growth_kib", "peak_growth_kib", "left_growth_kib", "sent_kib",
                                           "cut", "us_per_read", "batch") if k in row)))
        return row

    # ---- the limits ----
    def echo_run(self, conns):
        proc = subprocess.Popen([self.echo, "--port", "0"], stdout=subprocess.PIPE, text=True)
        try:
            line = proc.stdout.readline()
            if not line.strip().isdigit():
                raise Invalid("the echo server did not listen")
            kv = self.loadgen_run(int(line), "login", conns, echo=True)
        finally:
            proc.terminate()
            status = proc.wait()
        if status != 0:
            raise Invalid("the echo server ended with status %d" % status)
        return kv

    def commit_run(self, journal="wal"):
        return self.run_tool([self.sqlite, "--dir", self.fresh_root(), "--journal", journal, "--sync", "full",
                              "--seconds", str(self.seconds)])

    def limit_of(self, op):
        """(figure name, measure function) of an operation's limit."""
        if op == "putnote":
            return "sqlite_commit_wal_full", lambda conns: self.commit_run()
        return "echo", self.echo_run

    # ---- the server ----
    def server_run(self, op, conns, template=None, kind=None, args=()):
        root = self.fresh_root()
        if template:
            shutil.copytree(os.path.join(template, "data"), os.path.join(root, "data"))
        srv = Server(self, root, kind, args).start()
        try:
            kv = self.loadgen_run(srv.port, op, conns, counter=srv.counter)
        finally:
            srv.stop()
        kv.update(srv.group_figures())
        return kv

    def design_pairs(self, rep):
        """Both commit designs from one binary, each beside the same limit run."""
        if not os.access(self.bench_server, os.X_OK):
            return
        for c in CONNS:
            pair = "design@%d/%d" % (c, rep)
            self.record(rep, "sqlite_commit_wal_full", c, lambda: self.commit_run(), pair)
            self.record(rep, "putnote_group", c, lambda: self.server_run("putnote", c, kind="bench_server"), pair)
            self.record(rep, "putnote_request", c,
                        lambda: self.server_run("putnote", c, kind="bench_server", args=["--commit", "request"]),
                        pair)
        pair = "marks@64/%d" % rep
        self.record(rep, "echo", 64, lambda: self.echo_run(64), pair)
        self.record(rep, "getnotes_marks_group", 64, lambda: self.server_run("getnotes", 64, kind="bench_server"),
                    pair)
        self.record(rep, "getnotes_marks_own", 64,
                    lambda: self.server_run("getnotes", 64, kind="bench_server", args=["--marks", "own"]), pair)

    def operation_pairs(self, rep):
        for op in OPS:
            limit, measure = self.limit_of(op)
            for c in CONNS:
                pair = "%s@%d/%d" % (op, c, rep)
                self.record(rep, limit, c, lambda: measure(c), pair)
                self.record(rep, op, c, lambda: self.server_run(op, c), pair)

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

    def template(self, notes):
        """A data folder whose store holds `notes` notes of 1,000 other accounts, made once."""
        if notes not in self.templates:
            root = self.fresh_root()
            srv = Server(self, root).start()  # makes the store
            srv.stop()
            store = srv.store_path()
            if not store:
                raise Invalid("the server made no store under %s" % root)
            self.prefill(store, notes)
            self.templates[notes] = root
        return self.templates[notes]

    def growth_pairs(self, rep):
        for c in GROWTH_CONNS:
            pair = "growth@%d/%d" % (c, rep)
            for notes in GROWTH_STORED:
                self.record(rep, "getnotes_stored_%d" % notes, c,
                            lambda: self.server_run("getnotes", c, self.template(notes)), pair)

    def memory_figures(self, rep):
        srv = Server(self, self.fresh_root())

        def probe(mode, *extra):
            if not srv.proc:
                raise Invalid("no server")
            return self.run_tool([self.memprobe, mode, "--port", str(srv.port), "--pid", str(srv.proc.pid)]
                                 + list(extra))

        self.record(rep, "memory_server", 1, lambda: srv.start() and {})
        self.record(rep, "memory_idle", 100, lambda: probe("idle", "--conns", "100"))
        self.record(rep, "memory_flood", 1, lambda: probe("flood", "--mib", "64"))
        self.record(rep, "memory_server", 1, lambda: srv.stop() or {})

    def store_figures(self, rep):
        self.record(rep, "sqlite_commit_delete_full", 0, lambda: self.commit_run("delete"))
        for others, index in ((1000, False), (100000, False), (100000, True)):
            self.record(rep, "sqlite_read10_%d%s" % (others, "_index" if index else ""), 0,
                        lambda: self.run_tool([self.sqlite, "--dir", self.fresh_root(), "--read", "--others",
                                               str(others), "--seconds", "1"] + (["--index"] if index else [])))

    def run(self):
        started = time.monotonic()
        longest = 0.0
        for rep in range(1, self.reps + 1):
            elapsed = time.monotonic() - started
            if rep > 1 and (elapsed + longest) / 60 > self.max_minutes:
                log("bench: round %d would end past %d minutes: stopping after %d rounds"
                    % (rep, self.max_minutes, rep - 1))
                break
            log("bench: round %d of %d (%.0f s so far)" % (rep, self.reps, elapsed))
            round_start = time.monotonic()
            if self.kind:
                self.operation_pairs(rep)
                self.design_pairs(rep)
                self.growth_pairs(rep)
                self.memory_figures(rep)
            else:
                for c in CONNS:
                    self.record(rep, "echo", c, lambda: self.echo_run(c))
                self.record(rep, "sqlite_commit_wal_full", 0, self.commit_run)
            self.store_figures(rep)
            self.rounds_done = rep
            longest = max(longest, time.monotonic() - round_start)
        self.elapsed = time.monotonic() - started
        shutil.rmtree(self.tmp, ignore_errors=True)


# ---- the report ----
def runs_of(rows, figure, conns):
    return [r for r in rows if r["figure"] == figure and r["conns"] == conns]


def median_of(rows, figure, conns, key):
    """Median over the valid runs; None when there are none."""
    vals = [r[key] for r in runs_of(rows, figure, conns) if r["valid"] and isinstance(r.get(key), float)]
    return statistics.median(vals) if vals else None


def ratios(rows, numerator, denominator, conns):
    """Per pair: numerator rate / denominator rate, both from the same pair.

    (ratios, reasons): the reasons are those of invalid runs; a pair with an
    invalid run gives no ratio."""
    by_pair = {}
    for r in rows:
        if r["conns"] == conns and r["figure"] in (numerator, denominator) and r["pair"]:
            by_pair.setdefault(r["pair"], {})[r["figure"]] = r
    out, why = [], []
    for pair in sorted(by_pair):
        p = by_pair[pair]
        if numerator not in p or denominator not in p:
            continue
        bad = [p[f]["why"] for f in (denominator, numerator) if not p[f]["valid"]]
        if bad:
            why.extend(bad)
            continue
        n, d = p[numerator].get("rate"), p[denominator].get("rate")
        if n and d:
            out.append(n / d)
        else:
            why.append("%s: no rate" % pair)
    return out, why


def fmt(v, digits=0):
    if v is None:
        return "n/a"
    if digits == 0:
        return "{:,.0f}".format(v)
    return "{:,.{d}f}".format(v, d=digits)


def spread(vals):
    return "%.2f-%.2f" % (min(vals), max(vals)) if vals else ""


def report(bench, out):
    rows = bench.rows
    # figure, conns, value, unit, limit name, limit, ratio, spread, target, verdict, median_us, p99_us
    summary = []
    notes = []  # why a figure is invalid

    def add(figure, conns, value, unit, limit_name="", limit=None, ratio=None, spr="", target="", verdict="",
            med=None, p99=None):
        summary.append([figure, conns, value, unit, limit_name, limit, ratio, spr, target, verdict, med, p99])

    def judge(name, why, ok):
        if why:
            notes.append("%s: %s" % (name, "; ".join(sorted(set(why)))))
            return "INVALID"
        return "n/a" if ok is None else ("ok" if ok else "MISSED")

    def invalid_runs(figure, conns):
        return [r["why"] for r in runs_of(rows, figure, conns) if not r["valid"]]

    for c in CONNS:
        why = invalid_runs("echo", c)
        add("echo", c, median_of(rows, "echo", c, "rate"), "req/s", verdict="INVALID" if why else "",
            med=median_of(rows, "echo", c, "median_us"), p99=median_of(rows, "echo", c, "p99_us"))
    for op in OPS:
        limit = bench.limit_of(op)[0]
        for c in CONNS:
            rs, why = ratios(rows, op, limit, c)
            t = TARGETS.get((op, c))
            ratio = statistics.median(rs) if rs and not why else None
            verdict = judge("%s@%d" % (op, c), why, None if t is None or ratio is None else ratio >= t)
            if t is None and verdict != "INVALID":
                verdict = ""
            add(op, c, median_of(rows, op, c, "rate"), "req/s",
                "sqlite commit" if op == "putnote" else "echo", median_of(rows, limit, c, "rate"), ratio,
                spread(rs) if not why else "", (">= %.2f" % t) if t else "", verdict,
                median_of(rows, op, c, "median_us"), median_of(rows, op, c, "p99_us"))
    for c in CONNS:
        for figure, label in (("putnote_group", "putnote, group commit (bench server)"),
                              ("putnote_request", "putnote, commit per request (bench server)")):
            rs, why = ratios(rows, figure, "sqlite_commit_wal_full", c)
            ratio = statistics.median(rs) if rs and not why else None
            add(label, c, median_of(rows, figure, c, "rate"), "req/s", "sqlite commit",
                median_of(rows, "sqlite_commit_wal_full", c, "rate"), ratio, spread(rs) if not why else "",
                verdict=judge("%s@%d" % (figure, c), why, None) if why else "",
                med=median_of(rows, figure, c, "median_us"), p99=median_of(rows, figure, c, "p99_us"))
        rs, why = ratios(rows, "putnote_group", "putnote_request", c)
        ratio = statistics.median(rs) if rs and not why else None
        t = DESIGN_TARGETS.get(c)
        verdict = judge("design@%d" % c, why, None if t is None or ratio is None else ratio >= t)
        add("putnote, group / per request", c, None, "", "per request", None, ratio,
            spread(rs) if not why else "", (">= %.2f" % t) if t else "", verdict if t or why else "")
        add("requests per group commit", c, median_of(rows, "putnote_group", c, "batch"), "requests")
    for figure, label in (("getnotes_marks_group", "getnotes, marks in the group commit (bench server)"),
                          ("getnotes_marks_own", "getnotes, marks in their own (bench server)")):
        rs, why = ratios(rows, figure, "echo", 64)
        ratio = statistics.median(rs) if rs and not why else None
        add(label, 64, median_of(rows, figure, 64, "rate"), "req/s", "echo", median_of(rows, "echo", 64, "rate"),
            ratio, spread(rs) if not why else "", verdict=judge(label, why, None) if why else "",
            med=median_of(rows, figure, 64, "median_us"), p99=median_of(rows, figure, 64, "p99_us"))
    add("getnotes@64 requests per group commit", 64, median_of(rows, "getnotes_marks_group", 64, "batch"),
        "requests")
    for name, label in (("sqlite_commit_wal_full", "sqlite commit WAL+FULL"),
                        ("sqlite_commit_delete_full", "sqlite commit DELETE+FULL")):
        vals = [r["rate"] for r in rows if r["figure"] == name and r["valid"] and "rate" in r]
        why = [r["why"] for r in rows if r["figure"] == name and not r["valid"]]
        add(label, 0, statistics.median(vals) if vals else None, "commits/s",
            verdict=judge(label, why, None) if why else "")
    for name in ("sqlite_read10_1000", "sqlite_read10_100000", "sqlite_read10_100000_index"):
        why = invalid_runs(name, 0)
        add(name.replace("_", " "), 0, median_of(rows, name, 0, "us_per_read"), "us/read",
            verdict=judge(name, why, None) if why else "")
    small, large = ("getnotes_stored_%d" % n for n in GROWTH_STORED)
    for c in GROWTH_CONNS:
        add("getnotes, 1,000 stored", c, median_of(rows, small, c, "rate"), "req/s",
            med=median_of(rows, small, c, "median_us"), p99=median_of(rows, small, c, "p99_us"))
        rs, why = ratios(rows, small, large, c)
        growth = statistics.median(rs) if rs and not why else None
        add("getnotes, 100,000 stored", c, median_of(rows, large, c, "rate"), "req/s", "1,000 stored",
            median_of(rows, small, c, "rate"), growth, spread(rs) if not why else "",
            "cost <= %.1f" % GROWTH_TARGET,
            judge("cost growth@%d" % c, why, None if growth is None else growth <= GROWTH_TARGET),
            median_of(rows, large, c, "median_us"), median_of(rows, large, c, "p99_us"))
    prep = [(median_of(rows, op, 64, "prepares_per_request"), op) for op in OPS]
    prep = [p for p in prep if p[0] is not None]
    if prep:
        worst, op = max(prep)
        add("prepares per request (worst: %s)" % op, 64, worst, "prepares", "kept", 0.0, target="< 0.01",
            verdict="ok" if worst < 0.01 else "MISSED")
    why = invalid_runs("memory_idle", 100) + invalid_runs("memory_server", 1)
    idle = median_of(rows, "memory_idle", 100, "growth_kib")
    add("memory, 100 idle clients", 100, idle / 1024 if idle is not None else None, "MiB", "8 MiB", 8.0,
        idle / 1024 / 8 if idle is not None else None, target="<= 1.0",
        verdict=judge("memory, idle", why, None if idle is None else idle <= 8 * 1024))
    why = invalid_runs("memory_flood", 1)
    sent = median_of(rows, "memory_flood", 1, "sent_kib")
    cut = median_of(rows, "memory_flood", 1, "cut")
    ok_cut = None if cut is None else (cut >= 1 and sent is not None and sent < 40 * 1024)
    add("flood: sent before cut", 1, sent / 1024 if sent is not None else None, "MiB", "64 KiB + socket buffers",
        16.0, sent / 1024 / 16 if sent is not None else None, target="cut, < 40 MiB",
        verdict=judge("memory, flood", why, ok_cut))
    peak = median_of(rows, "memory_flood", 1, "peak_growth_kib")
    add("flood: peak growth", 1, peak / 1024 if peak is not None else None, "MiB")
    left = median_of(rows, "memory_flood", 1, "left_growth_kib")
    add("flood: growth left after cut", 1, left / 1024 if left is not None else None, "MiB", "given back", 2.0,
        target="<= 2 MiB", verdict="INVALID" if why else ("n/a" if left is None else
                                                          ("ok" if left <= 2 * 1024 else "MISSED")))

    hdr = ["figure", "conns", "value", "unit", "median us", "p99 us", "limit", "limit value", "ratio",
           "spread", "target", "verdict"]
    table = []
    for f, c, v, u, ln, lim, ratio, spr, t, vd, med, p99 in summary:
        digits = 2 if u in ("MiB", "us/read", "prepares") else (1 if u == "requests" else 0)
        table.append([f, str(c) if c else "", fmt(v, digits), u, fmt(med, 0) if med is not None else "",
                      fmt(p99, 0) if p99 is not None else "", ln,
                      fmt(lim, 2 if u == "MiB" else 0) if lim is not None else "",
                      "INVALID" if vd == "INVALID" else (fmt(ratio, 2) if ratio is not None else ""), spr, t, vd])
    widths = [max(len(hdr[i]), *(len(r[i]) for r in table)) for i in range(len(hdr))]
    lines = ["  ".join(h.ljust(w) for h, w in zip(hdr, widths)),
             "  ".join("-" * w for w in widths)]
    for r in table:
        lines.append("  ".join(x.ljust(w) for x, w in zip(r, widths)).rstrip())
    server = {"program": "VornelSubServer", "bench_server": "vss_bench_server"}.get(bench.kind, "none built")
    head = ("Server under test: %s; %d rounds (%d asked) of %.1f s per run in %.0f minutes; machine: %d cores\n"
            "Values are medians over the rounds; ratio: median of the per-pair ratios (each figure beside its "
            "limit measured just before it), spread: lowest-highest of them"
            % (server, bench.rounds_done, bench.reps, bench.seconds, bench.elapsed / 60, os.cpu_count() or 0))
    text = head + "\n" + "\n".join(lines) + "\n"
    if notes:
        text += "\nINVALID figures:\n" + "\n".join("  " + n for n in notes) + "\n"
    print(text)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "table.txt"), "w") as f:
        f.write(text)
    keys = sorted({k for r in rows for k in r})
    first = ["rep", "figure", "conns", "pair", "valid", "why"]
    with open(os.path.join(out, "runs.csv"), "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=first + [k for k in keys if k not in first])
        w.writeheader()
        for r in rows:
            w.writerow(r)
    with open(os.path.join(out, "summary.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["figure", "conns", "value", "unit", "limit", "limit_value", "ratio", "spread", "target",
                    "verdict", "median_us", "p99_us"])
        for row in summary:
            w.writerow(["" if x is None else (round(x, 4) if isinstance(x, float) else x) for x in row])
    commits = [r["rate"] for r in rows if r["figure"] == "sqlite_commit_wal_full" and r["valid"] and "rate" in r]
    chart(rows, statistics.median(commits) if commits else None, out)
    log("bench: results in %s" % out)
    verdicts = [r[9] for r in summary]
    return "INVALID" not in verdicts, "MISSED" not in verdicts


def chart(rows, commit, out):
    dat = os.path.join(out, "throughput.dat")
    series = ["echo"] + OPS + ["putnote_group", "putnote_request"]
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
    ap.add_argument("--reps", type=int, default=int(os.environ.get("BENCH_REPS", "5")),
                    help="pairs of every figure and its limit (rounds)")
    ap.add_argument("--max-minutes", type=float, default=float(os.environ.get("BENCH_MAX_MINUTES", "30")),
                    help="no round is begun that would end after this (default 30)")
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
    valid, met = report(bench, out)
    # An invalid figure is a failure of the measurement; a missed target is a
    # finding, not a failure of the command, unless BENCH_STRICT=1.
    if not valid:
        return 2
    return 3 if not met and os.environ.get("BENCH_STRICT") == "1" else 0


if __name__ == "__main__":
    sys.exit(main())
