# SPDX-License-Identifier: MIT
"""The durable Redis peer of the bench: Debian's redis-server, started in a
folder of its own on a free loopback port with the append-only file synced
before every answer, and stopped by its PID.

    --appendonly yes --appendfsync always --save ""

No configuration file is read (redis-server reads one only when it is named
as its first argument), so nothing of the system's Redis set-up counts.
"""

import os
import shutil
import signal
import socket
import subprocess
import time


def terminate(proc, seconds):
    """SIGTERM, then the exit status within `seconds`, or SIGKILL: (status, killed)."""
    status = proc.poll()
    if status is not None:
        return status, False
    proc.send_signal(signal.SIGTERM)
    try:
        return proc.wait(seconds), False
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return None, True


class RedisError(Exception):
    """The peer misbehaved: it did not start, answered wrongly or ended badly."""


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def encode(*args):
    out = b"*%d\r\n" % len(args)
    for a in args:
        a = a if isinstance(a, bytes) else str(a).encode()
        out += b"$%d\r\n%s\r\n" % (len(a), a)
    return out


class Client:
    """A blocking RESP client for the few commands the bench sends itself."""

    def __init__(self, port, timeout=10.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buf = b""

    def close(self):
        self.sock.close()

    def _line(self):
        while b"\r\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RedisError("the connection closed")
            self.buf += chunk
        line, self.buf = self.buf.split(b"\r\n", 1)
        return line

    def _exact(self, n):
        while len(self.buf) < n + 2:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RedisError("the connection closed")
            self.buf += chunk
        data, self.buf = self.buf[:n], self.buf[n + 2:]
        return data

    def _reply(self):
        line = self._line()
        kind, rest = line[:1], line[1:]
        if kind == b"+":
            return rest.decode()
        if kind == b"-":
            raise RedisError("error answer: %s" % rest.decode(errors="replace"))
        if kind == b":":
            return int(rest)
        if kind == b"$":
            n = int(rest)
            return None if n < 0 else self._exact(n)
        if kind == b"*":
            n = int(rest)
            return None if n < 0 else [self._reply() for _ in range(n)]
        raise RedisError("not RESP: %r" % line[:60])

    def call(self, *args):
        self.sock.sendall(encode(*args))
        return self._reply()


def info(port, section):
    """INFO SECTION as {name: {field: value}} (commandstats, errorstats) or {field: value}."""
    c = Client(port)
    try:
        text = c.call("INFO", section).decode()
    finally:
        c.close()
    out = {}
    for line in text.splitlines():
        if not line or line.startswith("#") or ":" not in line:
            continue
        name, value = line.split(":", 1)
        if "=" in value:
            out[name] = dict(kv.split("=", 1) for kv in value.split(","))
        else:
            out[name] = value
    return out


class Redis:
    """One fresh durable Redis in `root` (the disk of the note stores)."""

    def __init__(self, server, root):
        self.server = server
        self.root = root
        self.proc = None
        self.port = None
        self.log = os.path.join(root, "redis.log")

    def start(self):
        os.makedirs(self.root, exist_ok=True)
        self.port = free_port()
        cmd = [self.server, "--port", str(self.port), "--bind", "127.0.0.1", "--dir", self.root,
               "--appendonly", "yes", "--appendfsync", "always", "--save", "", "--daemonize", "no",
               "--logfile", self.log]
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        end = time.monotonic() + 20
        while True:
            if self.proc.poll() is not None:
                raise RedisError("redis-server ended with status %d at start (see %s)"
                                 % (self.proc.returncode, self.log))
            try:
                c = Client(self.port, timeout=1.0)
                try:
                    if c.call("PING") == "PONG":
                        break
                finally:
                    c.close()
            except (OSError, RedisError):
                pass
            if time.monotonic() > end:
                self.stop(quiet=True)
                raise RedisError("redis-server did not answer PING on %d (see %s)" % (self.port, self.log))
            time.sleep(0.05)
        # The peer must be the durable one, whatever the Redis build's defaults.
        c = Client(self.port)
        try:
            got = {}
            for key in ("appendonly", "appendfsync", "save", "dir"):
                pair = c.call("CONFIG", "GET", key)
                got[key] = pair[1].decode() if pair else None
        finally:
            c.close()
        if got["appendonly"] != "yes" or got["appendfsync"] != "always" or got["save"] != "" or \
                os.path.realpath(got["dir"] or "") != os.path.realpath(self.root):
            self.stop(quiet=True)
            raise RedisError("redis-server is not the durable peer: %s" % got)
        return self

    def check_answers(self, commands=None):
        """Raises RedisError when Redis gave an error answer or refused a call since it started.

        `commands`: {command: calls} that must have been served exactly so often."""
        stats = info(self.port, "errorstats")
        errors = {k: v for k, v in stats.items() if k.startswith("errorstat_")}
        if errors:
            raise RedisError("Redis gave error answers: %s" % errors)
        cmds = info(self.port, "commandstats")
        for name, fields in cmds.items():
            if int(fields.get("failed_calls", 0)) or int(fields.get("rejected_calls", 0)):
                raise RedisError("Redis failed or refused calls: %s %s" % (name, fields))
        for cmd, calls in (commands or {}).items():
            got = int(cmds.get("cmdstat_" + cmd, {}).get("calls", 0))
            if got != calls:
                raise RedisError("Redis served %d %s calls, %d were sent" % (got, cmd.upper(), calls))

    def stop(self, quiet=False):
        """SIGTERM to its PID; RedisError unless it ends with status 0 (its last AOF sync done)."""
        if not self.proc:
            return
        status, killed = terminate(self.proc, 20)
        self.proc = None
        if quiet:
            return
        if killed:
            raise RedisError("redis-server did not end on SIGTERM; killed (see %s)" % self.log)
        if status != 0:
            raise RedisError("redis-server ended with status %d (see %s)" % (status, self.log))

    def remove(self):
        shutil.rmtree(os.path.join(self.root, "appendonlydir"), ignore_errors=True)
