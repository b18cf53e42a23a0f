#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The built program with --headless against a real avahi-daemon: it says on
# standard error that it registered, the daemon advertises it once, on the
# note port, and the advertisement goes when SIGTERM ends the program.
#
# Everything runs in private network, mount and process namespaces made for
# this run: a veth pair whose two ends both stay inside, a D-Bus system bus of
# our own and an avahi-daemon that may use only one end of the pair, as in
# tests/discovery/live_avahi_test.sh. Exits 77 (skipped) where the
# namespaces cannot be made.
#
#   headless_avahi_test.sh <path of VornelSubServer>

set -u
readonly SKIP=77
readonly TYPE=_VornelSubServer._tcp
readonly PORT=12350
program=${1:?usage: headless_avahi_test.sh <program>}

skip() { echo "SKIP: $*"; exit "$SKIP"; }

if [ "${VSS_LIVE_INSIDE:-}" != 1 ]; then
  for tool in unshare ip mount timeout dbus-daemon dbus-send avahi-daemon avahi-browse; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/setup.sh installs it)"
  done
  [ -x "$program" ] || { echo "FAIL: no program at $program"; exit 1; }
  own=(--net --mount --pid --fork --kill-child --mount-proc)
  # avahi-daemon wants a real root (its runtime folder belongs to its own user).
  [ "$(id -u)" -eq 0 ] || skip "needs root to make private network namespaces"
  unshare "${own[@]}" true 2>/dev/null || skip "cannot make private network namespaces here"
  VSS_LIVE_INSIDE=1 timeout -k 5 100 unshare "${own[@]}" bash "$0" "$program"
  rc=$?
  [ "$rc" -eq 124 ] && echo "FAIL: the live test ran over 100 seconds"
  exit "$rc"
fi

# ---- inside the private namespaces

work=$(mktemp -d "${TMPDIR:-/tmp}/vss-headless-avahi.XXXXXX") || exit 1
bus_pid=""
avahi_pid=""
server_pid=""

cleanup() {
  local p
  for p in "$server_pid" "$avahi_pid" "$bus_pid"; do
    [ -n "$p" ] && kill "$p" 2>/dev/null
  done
  for p in "$server_pid" "$avahi_pid" "$bus_pid"; do
    [ -n "$p" ] && wait "$p" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  [ -s "$work/avahi.log" ] && sed 's/^/  avahi-daemon: /' "$work/avahi.log"
  [ -s "$work/server.err" ] && sed 's/^/  program: /' "$work/server.err"
  exit 1
}

wait_until() {
  local what=$1 deadline=$((SECONDS + 20))
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && fail "timed out waiting for $what"
    sleep 0.2
  done
}

mount -t tmpfs -o mode=755 vss-run /run || skip "cannot mount a private /run"
mkdir -p /run/avahi-daemon
ip link set lo up
ip link add vss0 type veth peer name vss1 2>/dev/null || skip "cannot make a veth pair here"
ip addr add 192.0.2.1/24 dev vss0
ip addr add 192.0.2.2/24 dev vss1
ip link set vss0 up
ip link set vss1 up

cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
cat >"$work/avahi.conf" <<CONF
[server]
host-name=vss-test
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=vss0
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
[reflector]
enable-reflector=no
CONF

dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile 2>"$work/bus.log" &
bus_pid=$!
bus_up() { [ -S "$work/bus" ]; }
wait_until "the private D-Bus" bus_up
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/bus"
avahi-daemon -f "$work/avahi.conf" --no-drop-root --no-chroot --no-rlimits >>"$work/avahi.log" 2>&1 &
avahi_pid=$!
daemon_running() {
  kill -0 "$avahi_pid" 2>/dev/null || fail "avahi-daemon ended"
  dbus-send --system --print-reply --dest=org.freedesktop.Avahi / org.freedesktop.Avahi.Server.GetState \
    2>/dev/null | grep -q 'int32 2'
}
wait_until "avahi-daemon to run" daemon_running

# ---- the program, as a unit runs it: no display, fresh folders

home="$work/home"
mkdir -p "$home/config/VornelSubServer" "$home/data" "$home/runtime"
chmod 700 "$home/runtime"
cat >"$home/config/VornelSubServer/Preferences" <<PREFS
<?xml version="1.0" encoding="UTF-8"?>
<preferences><BonjourName>Office</BonjourName><RunAtStart>False</RunAtStart><BonjourPort>$PORT</BonjourPort></preferences>
PREFS
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u NOTIFY_SOCKET \
  XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" HOME="$home" \
  "$program" --headless 2>"$work/server.err" &
server_pid=$!

said() { grep -qxF "$1" "$work/server.err"; }
registered() {
  kill -0 "$server_pid" 2>/dev/null || fail "the program ended"
  said "VornelSubServer: registered with DNS-SD as \"Office\" on port $PORT"
}
wait_until "the program to say it registered" registered
said "VornelSubServer: listening on port $PORT (notes) and port $((PORT + 1)) (user list)" ||
  fail "the program does not say where it listens"
grep -q "could not be advertised" "$work/server.err" && fail "the program says DNS-SD is not available"
echo "ok: the program says it registered"

# Each advertisement of our type: the name (up to the first ";") and the port.
advertised() {
  timeout 15 avahi-browse --resolve --parsable --terminate --no-db-lookup "$TYPE" 2>/dev/null |
    awk -F';' '/^=/ { split($4, n, "\\\\059"); print n[1] " " $9 }' | sort -u
}
ads=""
ads_are() { ads=$(advertised); [ "$ads" = "$1" ]; }
wait_until "one advertisement on port $PORT" ads_are "Office $PORT"
echo "ok: the daemon advertises it once, on the note port"

kill -TERM "$server_pid"
wait "$server_pid"
code=$?
server_pid=""
[ "$code" -eq 0 ] || fail "SIGTERM ends the program with $code"
said "VornelSubServer: listening off" || fail "the program does not say listening ended"
wait_until "the advertisement to go" ads_are ""
echo "ok: SIGTERM ends it with 0 and the advertisement goes"
echo "PASS: the headless program against avahi-daemon"
exit 0
