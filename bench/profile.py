#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What one request costs the note server: user-space instructions and system
calls per request of vss_bench_server, measured the same way for every later
change of the core.

  instructions   callgrind (valgrind), every instruction of the process in
                 user space, the libraries included (Qt, SQLite, libc), at
                 --conns connections (default 64)
  system calls   perf stat counting raw_syscalls:sys_enter (all of them) and
                 the syscalls:sys_enter_* tracepoints of the calls a server
                 makes (exact counts; the rest is "other"), attached to the
                 server, or strace -c -f where perf cannot (--tracer strace;
                 ptrace slows the server, so its passes group more requests),
                 at 1 and 64 connections
  CPU time       the server's user and system time per request (/proc), at 1
                 and 64 connections, in runs of their own with no tracer
                 attached (counting slows the system calls)

Every figure is a difference of two runs of vss_loadgen that differ only in
their length (--short and --long seconds after the same set-up): the
server's start, the connections' register, login and posted notes, and its
end cancel out, and what is left is divided by the difference of the
requests answered (the loadgen's answered=, every request of the run
answered rightly). Any wrong answer makes the run, and the profile, fail.

  bench/profile.py --build BUILD [--ops putnote,getnotes,login] [--conns 64]
                   [--tracer auto|perf|strace] [--out DIR] [--top 12]

Writes into DIR (default BUILD/profile-results/<time>/) profile.txt (the
table printed), profile.csv, the callgrind files of the long runs, and for
each operation the functions' own instructions per request
(callgrind-<op>-self.txt) and inclusive (callgrind-<op>-inclusive.txt).
"""

import argparse
import csv
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from bench import Invalid, free_port_pair, parse_kv, wait_port

OPS = ["putnote", "getnotes", "login"]
SYSCALL_CONNS = [1, 64]
# The calls counted one by one (where the kernel has their tracepoint); every
# other call is in "other". Counting every tracepoint at once costs the
# server several times its own system time.
SYSCALLS = ["read", "recvfrom", "recvmsg", "readv", "write", "writev", "sendto", "sendmsg", "pread64", "pwrite64",
            "fdatasync", "fsync", "ioctl", "fcntl", "poll", "ppoll", "epoll_wait", "epoll_pwait", "epoll_ctl",
            "futex", "lseek", "openat", "close", "accept4", "getsockopt", "setsockopt", "mmap", "munmap", "brk",
            "madvise", "eventfd2", "getpid", "clock_nanosleep", "newfstatat", "fstat"]
TRACEFS = ["/sys/kernel/tracing/events/syscalls", "/sys/kernel/debug/tracing/events/syscalls"]


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def cpu_ticks(pid):
    """(user, system) clock ticks the process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]), int(fields[12])


class Profiler:
    def __init__(self, args):
        self.bin = os.path.join(args.build, "bin")
        self.server = os.path.join(self.bin, "vss_bench_server")
        self.loadgen = os.path.join(self.bin, "vss_loadgen")
        for tool in (self.server, self.loadgen):
            if not os.access(tool, os.X_OK):
                raise SystemExit("profile: %s is not built" % tool)
        self.args = args
        self.tmp = tempfile.mkdtemp(prefix="vss-profile-", dir=args.tmp)
        self.runs = 0
        self.tracer = args.tracer
        if self.tracer == "auto":
            self.tracer = "perf" if self.perf_works() else "strace"
        if self.tracer == "strace" and not shutil.which("strace"):
            raise SystemExit("profile: strace not found (scripts/setup.sh bench installs it)")
        if not shutil.which("valgrind"):
            raise SystemExit("profile: valgrind not found (scripts/setup.sh bench installs it)")

    def perf_works(self):
        if not shutil.which("perf"):
            return False
        folder = next((f for f in TRACEFS if os.path.isdir(f)), None)
        self.perf_events = ["raw_syscalls:sys_enter"] + [
            "syscalls:sys_enter_" + n for n in SYSCALLS
            if folder and os.path.isdir(os.path.join(folder, "sys_enter_" + n))]
        r = subprocess.run(["perf", "stat", "-x,", "-e", ",".join(self.perf_events), "--", "true"],
                           capture_output=True, text=True)
        return r.returncode == 0 and "raw_syscalls:sys_enter" in r.stderr

    def fresh_root(self):
        self.runs += 1
        root = os.path.join(self.tmp, "run%03d" % self.runs)
        os.makedirs(os.path.join(root, "data"))
        return root

    # ---- one server ----
    def start(self, root, wrapper=()):
        port = free_port_pair()
        cmd = list(wrapper) + [self.server, "--data", os.path.join(root, "data"), "--port", str(port)]
        out = open(os.path.join(root, "server.stdout"), "wb")
        err = open(os.path.join(root, "server.stderr"), "wb")
        proc = subprocess.Popen(cmd, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        out.close()
        err.close()
        if not wait_port(port, proc, 120.0):
            proc.kill()
            proc.wait()
            raise Invalid("the server did not listen (see %s)" % root)
        return proc, port

    def stop(self, proc, root, seconds=120):
        proc.send_signal(signal.SIGTERM)
        try:
            status = proc.wait(seconds)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise Invalid("the server did not end on SIGTERM (see %s)" % root)
        if status != 0:
            raise Invalid("the server ended with status %d (see %s)" % (status, root))
        group = {}
        with open(os.path.join(root, "server.stdout")) as f:
            for line in f:
                if line.startswith("group_commits="):
                    group = parse_kv(line)
        return group

    def load(self, port, op, conns, seconds):
        cmd = [self.loadgen, "--port", str(port), "--op", op, "--conns", str(conns), "--seconds", str(seconds),
               "--warmup", "0", "--tag", "p%d" % self.runs]
        r = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
        lines = [l for l in r.stdout.splitlines() if "answered=" in l]
        kv = parse_kv(lines[-1]) if lines else {}
        if r.returncode != 0 or not lines or kv.get("errors", 0) or kv.get("valid") != 1:
            raise Invalid("vss_loadgen %s@%d failed (status %d): %s" % (op, conns, r.returncode,
                                                                         (r.stderr or r.stdout).strip()[:300]))
        return kv

    # ---- instructions ----
    def callgrind_run(self, op, conns, seconds):
        root = self.fresh_root()
        out = os.path.join(root, "callgrind.out")
        proc, port = self.start(root, ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out])
        try:
            kv = self.load(port, op, conns, seconds)
        finally:
            group = self.stop(proc, root)
        with open(out) as f:
            total = None
            for line in f:
                if line.startswith(("summary:", "totals:")):
                    total = int(line.split()[1])
        if total is None:
            raise Invalid("no totals in %s" % out)
        return {"ir": total, "answered": kv["answered"], "file": out, "commits": group.get("group_commits", 0)}

    def annotate(self, path, inclusive):
        r = subprocess.run(["callgrind_annotate", "--inclusive=" + ("yes" if inclusive else "no"),
                            "--threshold=100", path], capture_output=True, text=True)
        costs = {}
        for line in r.stdout.splitlines():
            m = re.match(r"^\s*([\d,]+)\s+(?:\(\s*[\d.]+%\)\s+)?(\S.*)$", line)
            if m and "PROGRAM TOTALS" not in line and ":" in m.group(2):
                name = re.sub(r"\s+\[[^\]]*\]$", "", m.group(2))
                costs[name] = costs.get(name, 0) + int(m.group(1).replace(",", ""))
        return costs

    def instructions(self, op):
        short = self.callgrind_run(op, self.args.conns, self.args.short)
        long = self.callgrind_run(op, self.args.conns, self.args.long)
        n = long["answered"] - short["answered"]
        if n <= 0:
            raise Invalid("the long run answered no more than the short one")
        per = (long["ir"] - short["ir"]) / n
        keep = os.path.join(self.out, "callgrind-%s.out" % op)
        shutil.copy(long["file"], keep)
        tops = {}
        for inclusive in (False, True):
            a, b = self.annotate(short["file"], inclusive), self.annotate(long["file"], inclusive)
            diff = sorted(((b.get(k, 0) - a.get(k, 0)) / n, k) for k in set(a) | set(b))
            diff.reverse()
            name = "callgrind-%s-%s.txt" % (op, "inclusive" if inclusive else "self")
            with open(os.path.join(self.out, name), "w") as f:
                f.write("# %s@%d: %s instructions per request by function (%s), from the difference of a %.1f s and "
                        "a %.1f s run (%d requests)\n" % (op, self.args.conns, "inclusive" if inclusive else "own",
                                                         keep, self.args.short, self.args.long, n))
                for cost, fn in diff:
                    if abs(cost) >= 1:
                        f.write("%12.0f  %s\n" % (cost, fn))
            tops[inclusive] = diff
        commits = (long["commits"] - short["commits"]) / n
        return {"ir_per_request": per, "requests": n, "commits_per_request": commits, "self": tops[False]}

    # ---- system calls ----
    def counted_run(self, op, conns, seconds, tracer):
        """One run with `tracer` (perf, strace or None) attached to the server."""
        root = self.fresh_root()
        proc, port = self.start(root)
        counts_file = os.path.join(root, "syscalls.txt")
        watcher = None
        if tracer == "perf":
            watcher = subprocess.Popen(["perf", "stat", "-x,", "-o", counts_file, "-e", ",".join(self.perf_events),
                                        "-p", str(proc.pid)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elif tracer == "strace":
            watcher = subprocess.Popen(["strace", "-c", "-f", "-o", counts_file, "-p", str(proc.pid)],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)  # the tracer attached; the same wait in the short and the long run
        try:
            before = cpu_ticks(proc.pid)
            kv = self.load(port, op, conns, seconds)
            after = cpu_ticks(proc.pid)
        finally:
            if watcher:
                watcher.send_signal(signal.SIGINT)
                try:
                    watcher.wait(60)
                except subprocess.TimeoutExpired:
                    watcher.kill()
                    watcher.wait()
            group = self.stop(proc, root)
        counts = {}
        if watcher:
            total = None
            with open(counts_file) as f:
                for line in f:
                    if tracer == "perf":
                        parts = line.strip().split(",")
                        if len(parts) < 3 or not parts[0].isdigit():
                            continue
                        if parts[2] == "raw_syscalls:sys_enter":
                            total = int(parts[0])
                        elif parts[2].startswith("syscalls:sys_enter_"):
                            counts[parts[2][len("syscalls:sys_enter_"):]] = int(parts[0])
                    else:
                        parts = line.split()
                        # % time, seconds, usecs/call, calls, [errors], syscall
                        if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] != "total":
                            counts[parts[-1]] = int(parts[3])
            if tracer == "perf":
                if total is None:
                    raise Invalid("perf counted nothing (see %s)" % counts_file)
                counts["other"] = total - sum(counts.values())
            if not counts:
                raise Invalid("%s counted nothing (see %s)" % (tracer, counts_file))
        return {"counts": counts, "answered": kv["answered"], "user": after[0] - before[0],
                "sys": after[1] - before[1], "commits": group.get("group_commits", 0), "rate": kv["rate"]}

    def syscalls(self, op, conns):
        runs = {}
        for tracer in (self.tracer, None):
            short = self.counted_run(op, conns, self.args.sys_short, tracer)
            long = self.counted_run(op, conns, self.args.sys_long, tracer)
            n = long["answered"] - short["answered"]
            if n <= 0:
                raise Invalid("the long run answered no more than the short one")
            runs[tracer] = (short, long, n)
        short, long, n = runs[self.tracer]
        names = set(short["counts"]) | set(long["counts"])
        per = {k: (long["counts"].get(k, 0) - short["counts"].get(k, 0)) / n for k in names}
        # The CPU time and the rate from the runs without a tracer.
        cshort, clong, cn = runs[None]
        tick = 1e6 / os.sysconf("SC_CLK_TCK")
        return {"total": sum(per.values()), "per": per, "requests": n,
                "user_us": (clong["user"] - cshort["user"]) * tick / cn,
                "sys_us": (clong["sys"] - cshort["sys"]) * tick / cn,
                "commits_per_request": (long["commits"] - short["commits"]) / n, "rate": clong["rate"],
                "traced_rate": long["rate"]}

    def run(self, ops, out):
        self.out = out
        os.makedirs(out, exist_ok=True)
        results = {"ir": {}, "sys": {}}
        for op in ops:
            log("profile: %s, callgrind at %d connections" % (op, self.args.conns))
            results["ir"][op] = self.instructions(op)
            for c in SYSCALL_CONNS:
                log("profile: %s, system calls at %d connections (%s)" % (op, c, self.tracer))
                results["sys"][(op, c)] = self.syscalls(op, c)
        shutil.rmtree(self.tmp, ignore_errors=True)
        return results


def short_name(fn):
    """A function as callgrind_annotate names it, without its file and its parameter list."""
    fn = fn.split(":", 1)[1] if ":" in fn and not fn.startswith("::") else fn
    if fn.endswith(" const"):
        fn = fn[:-len(" const")]
    if fn.endswith(")"):
        depth = 0
        for i in range(len(fn) - 1, -1, -1):
            depth += {")": 1, "(": -1}.get(fn[i], 0)
            if depth == 0:
                fn = fn[:i]
                break
    return fn if len(fn) <= 48 else fn[:45] + "..."


def table(prof, res, ops, top):
    lines = ["Instructions per request (callgrind, vss_bench_server, %d connections; user space, libraries "
             "included; difference of a %.1f s and a %.1f s run)" % (prof.args.conns, prof.args.short, prof.args.long),
             "  %-9s %14s %10s %14s  %s" % ("op", "instructions", "requests", "commits/req", "largest own costs")]
    for op in ops:
        r = res["ir"][op]
        named = [(c, fn) for c, fn in r["self"] if not re.search(r":0x[0-9a-f]+$", fn)]
        biggest = ", ".join("%s %.1fk" % (short_name(fn), c / 1000) for c, fn in named[:top])
        lines.append("  %-9s %14s %10d %14.3f  %s" % (op, "{:,.0f}".format(r["ir_per_request"]), r["requests"],
                                                     r["commits_per_request"], biggest))
    lines.append("")
    lines.append("System calls per request (%s; difference of a %.1f s and a %.1f s run); the server's CPU time "
                 "per request and the rate in the same runs without a tracer"
                 % ("perf stat on the syscall tracepoints" if prof.tracer == "perf" else "strace -c -f",
                    prof.args.sys_short, prof.args.sys_long))
    lines.append("  %-9s %5s %9s %8s %8s %11s %10s  %s" % ("op", "conns", "syscalls", "user us", "sys us",
                                                           "commits/req", "rate", "by call (>= 0.01 per request)"))
    for op in ops:
        for c in SYSCALL_CONNS:
            r = res["sys"][(op, c)]
            calls = sorted(((v, k) for k, v in r["per"].items() if v >= 0.01), reverse=True)
            lines.append("  %-9s %5d %9.2f %8.1f %8.1f %11.3f %10s  %s" % (
                op, c, r["total"], r["user_us"], r["sys_us"], r["commits_per_request"], "{:,.0f}".format(r["rate"]),
                ", ".join("%s %.2f" % (k, v) for v, k in calls)))
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True, help="the Release build folder (bench/run.sh makes build-bench)")
    ap.add_argument("--ops", default=",".join(OPS))
    ap.add_argument("--conns", type=int, default=64, help="connections of the callgrind runs")
    ap.add_argument("--short", type=float, default=1.0, help="seconds of the short callgrind run")
    ap.add_argument("--long", type=float, default=6.0, help="seconds of the long callgrind run")
    ap.add_argument("--sys-short", type=float, default=1.0, help="seconds of the short counted run")
    ap.add_argument("--sys-long", type=float, default=3.0, help="seconds of the long counted run")
    ap.add_argument("--tracer", choices=["auto", "perf", "strace"], default="auto")
    ap.add_argument("--top", type=int, default=4, help="functions named in the table for each operation")
    ap.add_argument("--out", help="results folder (default BUILD/profile-results/<time>)")
    ap.add_argument("--tmp", default=os.environ.get("BENCH_TMP"))
    args = ap.parse_args()
    ops = [o for o in args.ops.split(",") if o]
    for op in ops:
        if op not in ("putnote", "getnotes", "login", "mix"):
            raise SystemExit("profile: unknown operation %s" % op)
    out = args.out or os.path.join(args.build, "profile-results", time.strftime("%Y%m%d-%H%M%S"))
    prof = Profiler(args)
    started = time.monotonic()
    try:
        res = prof.run(ops, out)
    except Invalid as e:
        log("profile: INVALID: %s" % e)
        return 2
    text = table(prof, res, ops, args.top)
    text += "(%.0f s; details in %s)\n" % (time.monotonic() - started, out)
    print(text, end="")
    with open(os.path.join(out, "profile.txt"), "w") as f:
        f.write(text)
    with open(os.path.join(out, "profile.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["op", "conns", "figure", "value"])
        for op in ops:
            r = res["ir"][op]
            w.writerow([op, args.conns, "instructions_per_request", round(r["ir_per_request"], 1)])
            for c in SYSCALL_CONNS:
                s = res["sys"][(op, c)]
                w.writerow([op, c, "syscalls_per_request", round(s["total"], 3)])
                w.writerow([op, c, "user_us_per_request", round(s["user_us"], 2)])
                w.writerow([op, c, "sys_us_per_request", round(s["sys_us"], 2)])
                w.writerow([op, c, "rate", round(s["rate"], 1)])
                w.writerow([op, c, "rate_while_counted", round(s["traced_rate"], 1)])
                for k, v in sorted(s["per"].items()):
                    if abs(v) >= 0.001:
                        w.writerow([op, c, "syscall_" + k, round(v, 4)])
    return 0


if __name__ == "__main__":
    sys.exit(main())
