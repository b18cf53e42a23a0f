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
probe=${1:?usage: live_avahi_test.sh <probe program>}
# shellcheck source=../support/private_avahi.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/private_avahi.sh"

[ "${VSS_LIVE_INSIDE:-}" = 1 ] || [ -x "$probe" ] || { echo "FAIL: no probe program at $probe"; exit 1; }
vss_avahi_enter "$0" "$probe"

# ---- inside the private namespaces

vss_avahi_start
vss_logs=(probe.log)

# ---- the probe and what the daemon advertises

coproc PROBE { exec "$probe" 2>"$work/probe.log"; }
probe_pid=$PROBE_PID
vss_pids=("$probe_pid")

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
vss_pids=()
echo "PASS: discovery against avahi-daemon"
exit 0
