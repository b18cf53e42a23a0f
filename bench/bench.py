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
  durable Redis peer     in the same pairs: putnote@1/8/64 beside SET,
                         login@64 beside GET, getnotes@64 beside LRANGE_100,
                         Redis with its append-only file synced before every
                         answer (redis_peer.py); driven by vss_loadgen
                         speaking RESP (every answer compared byte for byte:
                         the ratio that is judged) and, as a cross-check, by
                         redis-benchmark --threads 4 (answers counted by
                         Redis's own statistics, not compared)
  cost growth            getnotes with 1,000 notes of other accounts stored
                         against the same with 1,000,000, at 1 and 64
                         connections (the big store made with one SQL
                         statement in the store file before the server starts)
  memory                 100 idle clients; a 64 MiB frame without 0x03
  fetch memory           90 peers fetching 20,000 due notes each and reading
                         nothing (vss_memprobe fetch, three rounds): the
                         resident growth while they wait and what is left
                         once they have closed
  fairness               login, getnotes and mix at 64 connections, each run
                         beside the same run with 24 hostile connections
                         (vss_loadgen --hostile: multi-megabyte frames,
                         overlong fields, floods of empty frames), the two in
                         alternating order on fresh servers: the per-pair
                         ratios of p99 and of the rate
  commit designs         putnote with group commit and with a commit per
                         request, both from vss_bench_server (--commit
                         request), beside the same SQLite commit run, at 1,
                         8, 64 and 100 connections, with the requests per
                         group commit; getnotes@64 with the fetch marks in
                         the group's commit and in their own (--marks own)

A run that gives a wrong answer, ends with a non-zero status or leaves the
server ending badly makes its figure INVALID: the table says so instead of
showing a ratio, and the command exits with status 2.

With --baseline SUMMARY.CSV (an earlier run's summary.csv; bench/run.sh passes
bench/baseline/summary.csv when it is there) every ratio is also set beside the
earlier one: "nothing else slower" holds when each is at least the lowest of
the earlier spread.

The server under test is the program VornelSubServer when it has been built,
else vss_bench_server (the note server without its user interface).
"""

import argparse
import contextlib
import csv
import math
import os
import shutil
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

from redis_peer import Client, Redis, RedisError, terminate

CONNS = [1, 8, 64, 100]
OPS = ["login", "putnote", "getnotes", "mix"]
GROWTH_CONNS = [1, 64]
GROWTH_STORED = (1000, 1000000)
TARGETS = {("login", 64): 0.75, ("getnotes", 64): 0.35, ("putnote", 64): 4.0}
# The latency target: putnote's p99 at 64 connections, microseconds.
P99_TARGETS = {("putnote", 64): 8000.0}
# Group commit against a commit per request, same binary, same pair.
DESIGN_TARGETS = {1: 1.0, 64: None}
GROWTH_TARGET = 1.2
# Peers that fetch many notes and read nothing: resident growth while they
# wait, and what is left once they have closed (MiB).
FETCH_PEERS, FETCH_NOTES, FETCH_ROUNDS = 90, 20000, 3
FETCH_HELD_TARGET, FETCH_LEFT_TARGET = 200.0, 64.0
# Good clients beside hostile ones: p99 at most this many times, rate at
# least this share of the same clients' without them.
FAIRNESS_OPS = [("login", 64), ("getnotes", 64), ("mix", 64)]
FAIRNESS_HOSTILE = 24
FAIRNESS_P99_TARGET, FAIRNESS_RATE_TARGET = 10.0, 0.5
GROUPS = ["operations", "designs", "growth", "memory", "fairness", "store"]
# The durable Redis peer of an operation at some connection counts: the
# loadgen's RESP operation (its figure redis_<op>) and redis-benchmark's test
# (redisbench_<op>), measured in the operation's pair after its limit.
REDIS_PEERS = {("putnote", 1): "set", ("putnote", 8): "set", ("putnote", 64): "set", ("login", 64): "get",
               ("getnotes", 64): "lrange"}
REDIS_NAMES = {"set": "durable Redis SET", "get": "Redis GET", "lrange": "Redis LRANGE_100"}
REDIS_TARGETS = {("putnote", 64): 0.6}
# redis-benchmark's name of each test, as its --csv output gives it.
REDISBENCH_TESTS = {"set": ("set", "SET"), "get": ("get", "GET"),
                    "lrange": ("lrange_100", "LRANGE_100 (first 100 elements)")}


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
        status, killed = terminate(self.proc, 15)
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
        self.redis_server = shutil.which("redis-server")
        self.redis_benchmark = shutil.which("redis-benchmark")
        if not self.redis_server:
            log("bench: redis-server not found (scripts/setup.sh bench installs it): no Redis peer")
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
        self.redis_value_bytes = 150  # the loadgen says how long its SET value is
        self.baseline = args.baseline
        self.groups = args.only.split(",") if args.only else GROUPS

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

    def loadgen_run(self, port, op, conns, echo=False, counter=None, redis=False, extra=()):
        # Account names of their own in every run: a copied store never
        # holds accounts of the load generator.
        cmd = [self.loadgen, "--port", str(port), "--op", op, "--conns", str(conns),
               "--seconds", str(self.seconds), "--warmup", "0.5", "--tag", "r%d" % self.runs] + list(extra)
        if echo:
            cmd.append("--echo")
        if redis:
            cmd.append("--redis")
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

    # ---- the durable Redis peer ----
    @contextlib.contextmanager
    def fresh_redis(self):
        """A durable Redis started in a fresh folder, stopped and removed after;
        a fault of its own makes the figure invalid."""
        redis = Redis(self.redis_server, os.path.join(self.fresh_root(), "redis"))
        try:
            redis.start()
            try:
                yield redis
            finally:
                redis.stop()
        except RedisError as e:
            raise Invalid(str(e))
        finally:
            redis.remove()

    def redis_run(self, op, conns):
        """vss_loadgen speaking RESP to a fresh durable Redis; every answer compared."""
        with self.fresh_redis() as redis:
            kv = self.loadgen_run(redis.port, op, conns, redis=True)
            redis.check_answers()
        self.redis_value_bytes = int(kv.get("value_bytes", 0)) or self.redis_value_bytes
        return kv

    def redisbench_run(self, op, conns, estimate):
        """redis-benchmark against a fresh durable Redis, as many requests as
        the loadgen's rate just before gives in the measuring time; Redis's own
        statistics must show every request served and no error answer."""
        if not self.redis_benchmark:
            raise Invalid("redis-benchmark not found (scripts/setup.sh bench installs redis-tools)")
        test, label = REDISBENCH_TESTS[op]
        n = max(1000, int((estimate or 2000.0) * self.seconds))
        size = self.redis_value_bytes if op != "lrange" else 3
        with self.fresh_redis() as redis:
            if op == "get":
                # Without -r the GET test reads this one key.
                c = Client(redis.port)
                try:
                    c.call("SET", "key:__rand_int__", "x" * size)
                finally:
                    c.close()
            cmd = [self.redis_benchmark, "-h", "127.0.0.1", "-p", str(redis.port), "-c", str(conns),
                   "-n", str(n), "-t", test, "-d", str(size), "--csv"]
            if conns >= 8:
                cmd += ["--threads", str(min(4, conns))]
            if op == "set":
                cmd += ["-r", "1000000"]  # new keys, as every putnote is a new note
            try:
                r = subprocess.run(cmd, capture_output=True, text=True, timeout=30 + 20 * self.seconds,
                                   cwd=redis.root)
            except subprocess.TimeoutExpired:
                raise Invalid("redis-benchmark did not end in time")
            if r.returncode != 0:
                raise Invalid("redis-benchmark ended with status %d: %s" % (r.returncode, r.stderr.strip()[:200]))
            row = None
            for fields in csv.reader(r.stdout.splitlines()):
                if fields and fields[0] == label:
                    row = fields
            if not row:
                raise Invalid("redis-benchmark gave no %s figure" % label)
            sent = {"set": {"set": n}, "get": {"get": n, "set": 1}, "lrange": {"lpush": n, "lrange": n}}[op]
            redis.check_answers(sent)
        return {"rate": float(row[1]), "median_us": float(row[4]) * 1000, "p99_us": float(row[6]) * 1000,
                "requests": float(n)}

    def redis_pairs(self, rep, op, c, pair):
        peer = REDIS_PEERS.get((op, c))
        if not peer or not self.redis_server:
            return
        row = self.record(rep, "redis_" + peer, c, lambda: self.redis_run(peer, c), pair)
        self.record(rep, "redisbench_" + peer, c, lambda: self.redisbench_run(peer, c, row.get("rate")), pair)

    def limit_of(self, op):
        """(figure name, measure function) of an operation's limit."""
        if op == "putnote":
            return "sqlite_commit_wal_full", lambda conns: self.commit_run()
        return "echo", self.echo_run

    # ---- the server ----
    def server_run(self, op, conns, template=None, kind=None, args=(), loadgen_args=()):
        root = self.fresh_root()
        if template:
            shutil.copytree(os.path.join(template, "data"), os.path.join(root, "data"))
        srv = Server(self, root, kind, args).start()
        try:
            kv = self.loadgen_run(srv.port, op, conns, counter=srv.counter, extra=loadgen_args)
        finally:
            try:
                srv.stop()
            finally:
                if template:
                    # A copy of a big store is hundreds of MiB: gone once measured.
                    shutil.rmtree(os.path.join(root, "data"), ignore_errors=True)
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
                self.redis_pairs(rep, op, c, pair)
                self.record(rep, op, c, lambda: self.server_run(op, c), pair)

    def prefill(self, store, notes, accounts=1000):
        """Adds `accounts` other accounts and `notes` notes among them to a stopped server's store.

        One INSERT ... SELECT over a counting CTE inside SQLite, unsynced (the
        store is only a template, copied for every run), then a checkpoint
        that leaves the write-ahead log empty, as a store at rest: a million
        notes take seconds. The ids are given, above every id in the store, so
        the rows do not depend on how the table makes its keys."""
        started = time.monotonic()
        db = sqlite3.connect(store, isolation_level=None)
        db.execute("PRAGMA synchronous=OFF")
        db.execute("PRAGMA cache_size=-262144")
        db.execute("BEGIN")
        first = db.execute("SELECT COALESCE(MAX(id), 0) FROM qord1user").fetchone()[0] + 1
        db.executemany(
            "INSERT INTO qord1user (username, password, firstconnection, lastconnection, name, emailaddress, "
            "lastipnumber, smsphonenumber, smscredits) VALUES (?, 'x', '2024-01-01 00:00:00', "
            "'0000-00-00 00:00:00', 'Other', '', '0.0.0.0', '', 0.0)",
            (("other%d" % i,) for i in range(accounts)))
        base = db.execute("SELECT COALESCE(MAX(id), 0) FROM qord1note").fetchone()[0] + 1
        text = "QSBub3RlIHN0b3JlZCBiZWZvcmUgdGhlIHNlcnZlciBzdGFydGVkLg=="
        db.execute(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
            "INSERT INTO qord1note (id, useridfrom, useridto, priority, type, loaded, creationdate, modifieddate, "
            "loadeddate, alarmdate, deliverydate, localnoteid, category, theme, themeattributes, note, crc) "
            "SELECT ? + i, ? + (i * 7) % ?, ? + i % ?, 1, 1, 'N', '2024-01-01 00:00:00', '0000-00-00 00:00:00', "
            "'0000-00-00 00:00:00', '0000-00-00 00:00:00', '2024-01-01 00:00:00', 'L', 'Work', 'Yellow', '', ?, "
            "'000000000000001' FROM n",
            (notes, base, first, accounts, first, accounts, text))
        db.execute("COMMIT")
        count = db.execute("SELECT COUNT(*) FROM qord1note").fetchone()[0]
        db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        db.close()
        if count < notes:
            raise Invalid("the store holds %d notes, %d were added" % (count, notes))
        log("bench: a store with %s notes made in %.1f s (%.0f MiB)"
            % ("{:,}".format(notes), time.monotonic() - started, os.path.getsize(store) / 2 ** 20))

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

    def fetch_memory_figure(self, rep):
        """Peers that fetch many notes and read nothing, on a server of their own."""
        srv = Server(self, self.fresh_root())

        def probe():
            srv.start()
            try:
                return self.run_tool([self.memprobe, "fetch", "--port", str(srv.port), "--pid", str(srv.proc.pid),
                                      "--peers", str(FETCH_PEERS), "--notes", str(FETCH_NOTES),
                                      "--rounds", str(FETCH_ROUNDS)], timeout=600)
            finally:
                srv.stop()

        self.record(rep, "memory_fetch", FETCH_PEERS, probe)

    def fairness_pairs(self, rep):
        """The same good clients alone and beside hostile ones, in turns going first."""
        for op, c in FAIRNESS_OPS:
            pair = "fair_%s@%d/%d" % (op, c, rep)
            runs = [("fair_%s" % op, ()),
                    ("fair_%s_hostile" % op, ("--hostile", str(FAIRNESS_HOSTILE)))]
            if rep % 2 == 0:
                runs.reverse()
            for figure, extra in runs:
                self.record(rep, figure, c, lambda: self.server_run(op, c, loadgen_args=extra), pair)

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
                if "operations" in self.groups:
                    self.operation_pairs(rep)
                if "designs" in self.groups:
                    self.design_pairs(rep)
                if "growth" in self.groups:
                    self.growth_pairs(rep)
                if "memory" in self.groups:
                    self.memory_figures(rep)
                    self.fetch_memory_figure(rep)
                if "fairness" in self.groups:
                    self.fairness_pairs(rep)
            elif "operations" in self.groups:
                for c in CONNS:
                    self.record(rep, "echo", c, lambda: self.echo_run(c))
                self.record(rep, "sqlite_commit_wal_full", 0, self.commit_run)
            if "store" in self.groups:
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


def ratios(rows, numerator, denominator, conns, key="rate"):
    """Per pair: numerator rate (or `key`) / denominator's, both from the same pair.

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
        n, d = p[numerator].get(key), p[denominator].get(key)
        if n and d:
            out.append(n / d)
        else:
            why.append("%s: no %s" % (pair, key))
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
    goals = []  # the targets, one line each: what, measured, verdict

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
            if t:
                goals.append(("%s@%d >= %.2f x %s" % (op, c, t, "SQLite's one-row commit rate" if op == "putnote"
                                                       else "echo"), ratio, spread(rs), verdict))
            t99 = P99_TARGETS.get((op, c))
            if t99:
                p99s = [r["p99_us"] for r in runs_of(rows, op, c) if r["valid"] and "p99_us" in r]
                p99 = statistics.median(p99s) if p99s and not why else None
                verdict = judge("%s@%d p99" % (op, c), why, None if p99 is None else p99 <= t99)
                add("%s p99" % op, c, p99, "us", "%.0f us" % t99, t99, p99 / t99 if p99 is not None else None,
                    "%.0f-%.0f us" % (min(p99s), max(p99s)) if p99s and not why else "", "<= %.0f us" % t99,
                    verdict)
                goals.append(("%s@%d p99 <= %.0f ms" % (op, c, t99 / 1000), p99 / 1000 if p99 is not None else None,
                              "%.1f-%.1f ms" % (min(p99s) / 1000, max(p99s) / 1000) if p99s else "", verdict))
            peer = REDIS_PEERS.get((op, c))
            if peer and bench.redis_server:
                name = REDIS_NAMES[peer]
                for figure, tool in (("redis_" + peer, "vss_loadgen RESP"), ("redisbench_" + peer, "redis-benchmark")):
                    wrong = invalid_runs(figure, c)
                    add("%s (%s)" % (name, tool), c, median_of(rows, figure, c, "rate"), "req/s",
                        verdict=judge("%s@%d (%s)" % (name, c, tool), wrong, None) if wrong else "",
                        med=median_of(rows, figure, c, "median_us"), p99=median_of(rows, figure, c, "p99_us"))
                for figure, tool in (("redis_" + peer, "vss_loadgen RESP"), ("redisbench_" + peer, "redis-benchmark")):
                    rs, why = ratios(rows, op, figure, c)
                    ratio = statistics.median(rs) if rs and not why else None
                    # Only the peer whose every answer was compared is judged.
                    t = REDIS_TARGETS.get((op, c)) if figure.startswith("redis_") else None
                    verdict = judge("%s@%d / %s (%s)" % (op, c, name, tool), why,
                                    None if t is None or ratio is None else ratio >= t)
                    if t is None and verdict != "INVALID":
                        verdict = ""
                    add("%s / %s (%s)" % (op, name, tool), c, median_of(rows, op, c, "rate"), "req/s", name,
                        median_of(rows, figure, c, "rate"), ratio, spread(rs) if not why else "",
                        (">= %.2f" % t) if t else "", verdict)
                    if t:
                        goals.append(("%s@%d >= %.2f x %s@%d" % (op, c, t, name, c), ratio, spread(rs), verdict))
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
        if t:
            goals.append(("putnote@%d group commit / commit per request >= %.2f" % (c, t), ratio, spread(rs), verdict))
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
        verdict = judge("cost growth@%d" % c, why, None if growth is None else growth <= GROWTH_TARGET)
        add("getnotes, {:,} stored".format(GROWTH_STORED[1]), c, median_of(rows, large, c, "rate"), "req/s",
            "1,000 stored", median_of(rows, small, c, "rate"), growth, spread(rs) if not why else "",
            "cost <= %.1f" % GROWTH_TARGET, verdict, median_of(rows, large, c, "median_us"),
            median_of(rows, large, c, "p99_us"))
        goals.append(("getnotes@%d cost, {:,} / 1,000 stored notes <= %.1f".format(GROWTH_STORED[1])
                      % (c, GROWTH_TARGET), growth, spread(rs), verdict))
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
    why = invalid_runs("memory_fetch", FETCH_PEERS)
    for key, label, limit in (("held_growth_kib", "while they wait", FETCH_HELD_TARGET),
                              ("left_growth_kib", "left after they close", FETCH_LEFT_TARGET)):
        vals = [r[key] / 1024 for r in runs_of(rows, "memory_fetch", FETCH_PEERS) if r["valid"] and key in r]
        worst = max(vals) if vals else None
        name = "fetch memory, %s" % label
        verdict = judge(name, why, None if worst is None else worst <= limit)
        add("memory, %d peers fetching {:,} notes unread, %s".format(FETCH_NOTES) % (FETCH_PEERS, label),
            FETCH_PEERS, worst, "MiB", "%.0f MiB" % limit, limit, worst / limit if worst is not None else None,
            "%.1f-%.1f MiB" % (min(vals), max(vals)) if vals else "", "<= %.0f MiB" % limit, verdict)
        goals.append(("%s (%d peers, {:,} notes, worst round) <= %.0f MiB".format(FETCH_NOTES)
                      % (name, FETCH_PEERS, limit), worst, "", verdict))
    for op, c in FAIRNESS_OPS:
        clean, hostile = "fair_%s" % op, "fair_%s_hostile" % op
        if not runs_of(rows, clean, c):
            continue
        add("%s, alone (fairness pairs)" % op, c, median_of(rows, clean, c, "rate"), "req/s",
            med=median_of(rows, clean, c, "median_us"), p99=median_of(rows, clean, c, "p99_us"))
        add("%s, beside %d hostile connections" % (op, FAIRNESS_HOSTILE), c, median_of(rows, hostile, c, "rate"),
            "req/s", med=median_of(rows, hostile, c, "median_us"), p99=median_of(rows, hostile, c, "p99_us"))
        for key, label, target, better in (("p99_us", "p99", FAIRNESS_P99_TARGET, lambda r, t: r <= t),
                                           ("rate", "rate", FAIRNESS_RATE_TARGET, lambda r, t: r >= t)):
            rs, why = ratios(rows, hostile, clean, c, key)
            ratio = statistics.median(rs) if rs and not why else None
            name = "fairness %s@%d %s" % (op, c, label)
            verdict = judge(name, why, None if ratio is None else better(ratio, target))
            sign = "<=" if key == "p99_us" else ">="
            add("%s, %s beside hostile / alone" % (op, label), c, None, "", "alone", None, ratio,
                spread(rs) if not why else "", "%s %.1f" % (sign, target), verdict)
            goals.append(("%s@%d %s beside %d hostile connections %s %.1f x alone"
                          % (op, c, label, FAIRNESS_HOSTILE, sign, target), ratio, spread(rs), verdict))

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
    compared, slower = against_baseline(bench.baseline, summary)
    if bench.baseline:
        ok = "INVALID" if compared is None else ("ok" if not slower else "MISSED")
        goals.append(("nothing else slower: every ratio of %s within its spread or better"
                      % os.path.relpath(bench.baseline), None,
                      "" if compared is None else "%d of %d" % (compared - len(slower), compared), ok))
        summary.append(["ratios within the baseline's spread or better", 0,
                        None if compared is None else float(compared - len(slower)), "ratios", "compared",
                        None if compared is None else float(compared), None, "", "all", ok, None, None])
    text = head + "\n" + "\n".join(lines) + "\n"
    if goals:
        width = max(len(g[0]) for g in goals)
        text += "\nTargets:\n" + "\n".join(
            "  %s  %-8s %-16s %s" % (g[0].ljust(width), fmt(g[1], 2) if g[1] is not None else "n/a", g[2], g[3])
            for g in goals) + "\n"
    if bench.baseline:
        if compared is None:
            text += "\nBaseline %s could not be read\n" % bench.baseline
        elif slower:
            text += "\nSlower than the baseline's spread (%s):\n" % os.path.relpath(bench.baseline) + "\n".join(
                "  %s@%s: ratio %.2f, earlier %s (median %.2f)" % x for x in slower) + "\n"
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


def lower_is_better(target):
    return "<" in (target or "")


def against_baseline(path, summary):
    """(ratios compared, [(figure, conns, ratio, earlier spread, earlier ratio) of those worse than the spread]).

    A ratio is compared with the earlier row of the same figure and
    connections: it must be at least the lowest of the earlier spread (at most
    the highest where the target says lower is better). (None, []) when the
    file cannot be read."""
    if not path:
        return 0, []
    try:
        with open(path, newline="") as f:
            earlier = {(r["figure"], r["conns"]): r for r in csv.DictReader(l for l in f if not l.startswith("#"))}
    except (OSError, KeyError, csv.Error):
        return None, []
    compared, slower = 0, []
    for figure, conns, _, _, _, _, ratio, _, target, verdict, _, _ in summary:
        e = earlier.get((figure, str(conns)))
        if ratio is None or verdict == "INVALID" or not e or "-" not in (e.get("spread") or ""):
            continue
        try:
            lo, hi = (float(x) for x in e["spread"].split("-")[:2])
            was = float(e["ratio"])
        except ValueError:
            continue
        compared += 1
        shown = round(ratio, 2)  # the spread is written with two decimals
        worse = shown > hi if lower_is_better(target) else shown < lo
        if worse:
            slower.append((figure, conns, ratio, e["spread"], was))
    return compared, slower


# The ratios drawn beside the rates: (numerator, denominator, title, target).
CHART_RATIOS = [
    ("putnote", "redis_set", "putnote / durable Redis SET", REDIS_TARGETS.get(("putnote", 64))),
    ("putnote", "sqlite_commit_wal_full", "putnote / SQLite commit", TARGETS.get(("putnote", 64))),
    ("login", "echo", "login / echo", TARGETS.get(("login", 64))),
    ("getnotes", "echo", "getnotes / echo", TARGETS.get(("getnotes", 64))),
    ("login", "redis_get", "login / Redis GET", None),
    ("getnotes", "redis_lrange", "getnotes / Redis LRANGE_100", None),
    ("putnote_group", "putnote_request", "putnote group / per request", DESIGN_TARGETS.get(1)),
]


def chart(rows, commit, out):
    """throughput.png: requests per second against connections (the Redis peer
    beside the note server), and beside it the per-pair ratios with the
    targets (hollow marks at the connections they are set for)."""
    dat = os.path.join(out, "throughput.dat")
    series = ["echo"] + OPS + ["putnote_group", "putnote_request", "redis_set", "redis_get", "redis_lrange",
                               "redisbench_set"]
    titles = {"redis_set": "durable Redis SET (RESP loadgen)", "redis_get": "Redis GET (RESP loadgen)",
              "redis_lrange": "Redis LRANGE_100 (RESP loadgen)", "redisbench_set": "durable Redis SET (redis-benchmark)"}
    rates = {c: [median_of(rows, s, c, "rate") for s in series] for c in CONNS}
    if all(v is None for vals in rates.values() for v in vals):
        # Only groups without a rate were run (--only memory, for one).
        return
    with open(dat, "w") as f:
        f.write("# conns " + " ".join(series) + "\n")
        for c in CONNS:
            vals = rates[c]
            f.write("%d %s\n" % (c, " ".join("NaN" if v is None else "%.1f" % v for v in vals)))
    rdat = os.path.join(out, "ratios.dat")
    with open(rdat, "w") as f:
        f.write("# conns " + " ".join('"%s"' % r[2] for r in CHART_RATIOS) + "\n")
        for c in CONNS:
            vals = []
            for num, den, _, _ in CHART_RATIOS:
                rs, why = ratios(rows, num, den, c)
                vals.append(statistics.median(rs) if rs and not why else None)
            f.write("%d %s\n" % (c, " ".join("NaN" if v is None else "%.4f" % v for v in vals)))
    gnuplot = shutil.which("gnuplot")
    if not gnuplot:
        log("bench: gnuplot not found; no chart (scripts/setup.sh bench installs it)")
        return
    colours = ["#000000", "#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#17becf", "#8c564b", "#ff7f0e",
               "#e377c2", "#bcbd22", "#7f7f7f"]
    # The Redis peer dashed, each series a colour and a mark of its own.
    plots = ", ".join("'%s' using 1:%d with linespoints lw 2 pt %d lc rgb '%s'%s title '%s'"
                      % (dat, i + 2, i + 1, colours[i % len(colours)], " dt 2" if s.startswith("redis") else "",
                         titles.get(s, s)) for i, s in enumerate(series))
    if commit:
        plots += ", %f with lines dt 2 lw 2 title 'SQLite commits/s (WAL, FULL)'" % commit
    rplots = ", ".join("'%s' using 1:%d with linespoints lw 2 lc %d title '%s'" % (rdat, i + 2, i + 1, r[2])
                       for i, r in enumerate(CHART_RATIOS))
    marks = []
    for i, (num, den, title, target) in enumerate(CHART_RATIOS):
        if target:
            at = 1 if num == "putnote_group" else 64
            marks.append("'-' using 1:2 with points pt 6 ps 2 lw 2 lc %d title 'target: %s'" % (i + 1, title))
            marks.append((at, target))
    inline = ""
    for m in marks:
        if isinstance(m, tuple):
            inline += "%d %f\ne\n" % m
        else:
            rplots += ", " + m
    script = """
set terminal pngcairo size 1700,700 enhanced font 'DejaVu Sans,11' noenhanced
set output '%s'
set multiplot layout 1,2
set title 'Throughput against connections (127.0.0.1, medians)'
set xlabel 'concurrent connections'
set ylabel 'requests per second'
set logscale x 2
set logscale y 10
set xtics (1, 8, 64, 100)
set grid
set key bottom right font ',9'
plot %s
set title 'Per-pair ratios (medians) and the targets'
set ylabel 'ratio'
set key top left font ',9'
plot %s
%sunset multiplot
""" % (os.path.join(out, "throughput.png"), plots, rplots, inline)
    r = subprocess.run([gnuplot], input=script, text=True, capture_output=True)
    if r.returncode != 0:
        # Older gnuplot builds without cairo: the plain png terminal.
        script = script.replace("pngcairo size 1700,700 enhanced font 'DejaVu Sans,11' noenhanced",
                                "png size 1700,700")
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
    ap.add_argument("--baseline", default=os.environ.get("BENCH_BASELINE") or None,
                    help="an earlier summary.csv: every ratio must stay within its spread or better")
    ap.add_argument("--only", default=os.environ.get("BENCH_ONLY"),
                    help="comma-separated groups to run (%s; default all)" % ",".join(GROUPS))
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
