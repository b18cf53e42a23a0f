#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The discovery module against a real avahi-daemon.
#
# Everything runs in a private network and mount namespace made for this run:
# a veth pair whose two ends both stay inside it, addressed from 192.0.2.0/24,
# a D-Bus system bus of our own on a socket in a temporary folder, and an
# avahi-daemon that may use only one end of the pair. No packet leaves the
# namespace and the machine's own bus and daemon are never touched. The probe
# program registers through our code; avahi-browse checks what the daemon
# advertises. Exits 77 (skipped) where the namespace cannot be made.
#
#   live_avahi_test.sh <path of discovery_live_probe>

set -u
readonly SKIP=77
readonly TYPE=_VornelSubServer._tcp
probe=${1:?usage: live_avahi_test.sh <probe program>}

skip() { echo "SKIP: $*"; exit "$SKIP"; }

if [ "${VSS_LIVE_INSIDE:-}" != 1 ]; then
  for tool in unshare ip mount timeout perl dbus-daemon dbus-send avahi-daemon avahi-browse; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/setup.sh installs it)"
  done
  [ -x "$probe" ] || { echo "FAIL: no probe program at $probe"; exit 1; }
  # Own network, mount and process namespaces: when the run ends, however it
  # ends, every process it started is killed with its process namespace.
  own=(--net --mount --pid --fork --kill-child --mount-proc)
  # avahi-daemon wants a real root (its runtime folder belongs to its own
  # user), so a user namespace does not serve.
  [ "$(id -u)" -eq 0 ] || skip "needs root to make private network namespaces"
  unshare "${own[@]}" true 2>/dev/null || skip "cannot make private network namespaces here"
  # The whole run is bounded.
  VSS_LIVE_INSIDE=1 timeout -k 5 100 unshare "${own[@]}" bash "$0" "$probe"
  rc=$?
  [ "$rc" -eq 124 ] && echo "FAIL: the live test ran over 100 seconds"
  exit "$rc"
fi

# ---- inside the private namespaces

work=$(mktemp -d "${TMPDIR:-/tmp}/vss-avahi.XXXXXX") || exit 1
bus_pid=""
avahi_pid=""
probe_pid=""

cleanup() {
  local p
  for p in "$probe_pid" "$avahi_pid" "$bus_pid"; do
    [ -n "$p" ] && kill "$p" 2>/dev/null
  done
  for p in "$probe_pid" "$avahi_pid" "$bus_pid"; do
    [ -n "$p" ] && wait "$p" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  [ -s "$work/avahi.log" ] && sed 's/^/  avahi-daemon: /' "$work/avahi.log"
  [ -s "$work/probe.log" ] && sed 's/^/  probe: /' "$work/probe.log"
  exit 1
}

# Polls a condition (a function) until it holds, for at most 20 seconds.
wait_until() {
  local what=$1 deadline=$((SECONDS + 20))
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && fail "timed out waiting for $what"
    sleep 0.2
  done
}

# A private /run: the daemon's pid file and socket live there, so a daemon
# the machine may run elsewhere is neither seen nor disturbed.
mount -t tmpfs -o mode=755 vss-run /run || skip "cannot mount a private /run"
mkdir -p /run/avahi-daemon

ip link set lo up
ip link add vss0 type veth peer name vss1 2>/dev/null || skip "cannot make a veth pair here"
ip addr add 192.0.2.1/24 dev vss0
ip addr add 192.0.2.2/24 dev vss1
ip link set vss0 up
ip link set vss1 up

cat > "$work/bus.conf" <<CONF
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

cat > "$work/avahi.conf" <<CONF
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

start_avahi() {
  avahi-daemon -f "$work/avahi.conf" --no-drop-root --no-chroot --no-rlimits >>"$work/avahi.log" 2>&1 &
  avahi_pid=$!
}
start_avahi
daemon_running() {
  [ -n "$avahi_pid" ] && kill -0 "$avahi_pid" 2>/dev/null || fail "avahi-daemon ended"
  dbus-send --system --print-reply --dest=org.freedesktop.Avahi / org.freedesktop.Avahi.Server.GetState \
    2>/dev/null | grep -q 'int32 2'
}
wait_until "avahi-daemon to run" daemon_running

# ---- the probe and what the daemon advertises

coproc PROBE { exec "$probe" 2>"$work/probe.log"; }
probe_pid=$PROBE_PID

ask() {
  printf '%s\n' "$1" >&"${PROBE[1]}" || fail "the probe went away before \"$1\""
}

expect_reply() {
  local line
  IFS= read -r -t 20 line <&"${PROBE[0]}" || fail "no answer from the probe (wanted \"$1\")"
  [ "$line" = "$1" ] || fail "the probe said \"$line\", wanted \"$1\""
}

# The resolved services of our type, one line each: name (unescaped), type,
# domain, address, port and TXT, separated by tabs.
advertised() {
  timeout 15 avahi-browse --resolve --parsable --terminate --no-db-lookup "$TYPE" 2>/dev/null |
    perl -ne 'next unless /^=/; chomp; my @f = split /;/, $_, 10;
              my $n = $f[3]; $n =~ s/\\(\d{3})/chr($1)/ge; $n =~ s/\\(.)/$1/g;
              print join("\t", $n, @f[4, 5, 7, 8, 9]), "\n";' | sort -u
}

peers() {
  local line out=""
  ask peers
  while IFS= read -r -t 20 line <&"${PROBE[0]}"; do
    [ "$line" = end ] && { printf '%s' "$out"; return 0; }
    out+="${line#peer }"$'\n'
  done
  fail "no end of the peer list from the probe"
}

want_ads=""
ads_are() { [ "$(advertised)" = "$want_ads" ]; }
want_peers=""
peers_are() { [ "$(peers)" = "$want_peers" ]; }

NAME='Büro Server'
ad() { printf '%s;vsshost;Y\t%s\tlocal\t192.0.2.1\t%s\t"|SER-42"' "$NAME" "$TYPE" "$1"; }
peer() { printf '%s|%s|local|192.0.2.1|%s||SER-42|vsshost|Y' "$NAME" "$TYPE" "$1"; }
check() { echo "ok: $*"; }

expect_reply ready

# Start-up: the configured name, computer, flag, port and "|" + trimmed serial.
ask "register 12330 $NAME"
expect_reply registered
want_ads=$(ad 12330)
wait_until "the advertisement on port 12330" ads_are
check "registered as \"$NAME;vsshost;Y\" on 12330 with the text \"|SER-42\""

# The server browses its own type and finds itself.
want_peers=$(peer 12330)
wait_until "the server's own entry in the peer table" peers_are
check "the peer table holds the server itself"

# Listening on registers again (here on a new port): one advertisement, the later one.
ask "register 12331 $NAME"
expect_reply registered
want_ads=$(ad 12331)
wait_until "the advertisement to move to port 12331" ads_are
check "re-registration leaves exactly one advertisement, on 12331"
# A known address keeps its entry.
want_peers=$(peer 12330)
peers_are || fail "the peer table changed on re-registration: $(peers)"

# Listening off removes it, and the tables empty.
ask unregister
expect_reply unregistered
want_ads=""
wait_until "the advertisement to go" ads_are
want_peers=""
peers_are || fail "the peer table is not empty after unregistering: $(peers)"
check "unregistering removes the advertisement"

# Listening on again brings it back.
ask "register 12331 $NAME"
expect_reply registered
want_ads=$(ad 12331)
wait_until "the advertisement to come back" ads_are
want_peers=$(peer 12331)
wait_until "the server's entry to come back" peers_are
check "registering again advertises anew"

# A name DNS-SD cannot carry (over 63 bytes) is refused with the alert, not cut.
ask "register 12331 $(printf 'x%.0s' $(seq 60))"
expect_reply alert
want_ads=""
wait_until "the replaced advertisement to go" ads_are
check "a name over 63 bytes is refused"

# The daemon goes away and comes back: registering meanwhile shows the alert,
# and once it runs again the next registration reaches the new daemon.
ask "register 12331 $NAME"
expect_reply registered
want_ads=$(ad 12331)
wait_until "the advertisement before the daemon stops" ads_are
kill "$avahi_pid"
wait "$avahi_pid" 2>/dev/null
avahi_pid=""
daemon_gone() {
  ! dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetNameOwner \
    string:org.freedesktop.Avahi >/dev/null 2>&1
}
wait_until "avahi-daemon to leave the bus" daemon_gone
ask "register 12331 $NAME"
expect_reply alert
start_avahi
wait_until "avahi-daemon to run again" daemon_running
ask "register 12331 $NAME"
expect_reply registered
wait_until "the advertisement on the new daemon" ads_are
check "a daemon that went away and came back serves the next registration"

ask quit
probe_gone() { ! kill -0 "$probe_pid" 2>/dev/null; }
wait_until "the probe to end" probe_gone
wait "$probe_pid" || fail "the probe ended with an error"
probe_pid=""
echo "PASS: discovery against avahi-daemon"
exit 0
