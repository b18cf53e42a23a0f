#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The built program with --headless against a real avahi-daemon: it says on
# standard error that it registered, the daemon advertises it once, on the
# note port, and the advertisement goes when SIGTERM ends the program.
#
# Everything runs in private network, mount and process namespaces made for
# this run (tests/support/private_avahi.sh). Exits 77 (skipped) where the
# namespaces cannot be made.
#
#   headless_avahi_test.sh <path of VornelSubServer>

set -u
readonly PORT=12350
program=${1:?usage: headless_avahi_test.sh <program>}
# shellcheck source=../support/private_avahi.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/private_avahi.sh"

[ "${VSS_LIVE_INSIDE:-}" = 1 ] || [ -x "$program" ] || { echo "FAIL: no program at $program"; exit 1; }
vss_avahi_enter "$0" "$program"

# ---- inside the private namespaces

vss_avahi_start
vss_logs=(server.err)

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
vss_pids=("$server_pid")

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
vss_pids=()
[ "$code" -eq 0 ] || fail "SIGTERM ends the program with $code"
said "VornelSubServer: listening off" || fail "the program does not say listening ended"
wait_until "the advertisement to go" ads_are ""
echo "ok: SIGTERM ends it with 0 and the advertisement goes"
echo "PASS: the headless program against avahi-daemon"
exit 0
