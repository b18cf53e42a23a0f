# SPDX-License-Identifier: MIT
# Sourced by the tests that run against a real avahi-daemon. Everything runs
# in private network, mount and process namespaces made for the run: a veth
# pair whose two ends both stay inside, addressed from 192.0.2.0/24, a D-Bus
# system bus of our own on a socket in a temporary folder, and an
# avahi-daemon that may use only one end of the pair. No packet leaves the
# namespace, and the machine's own bus and daemon are never touched.
#
#   vss_avahi_enter SCRIPT ARG...   outside: checks what is needed and runs
#                                   SCRIPT again inside (never returns);
#                                   inside: returns at once
#   vss_avahi_start                 inside: the namespace's network, bus and
#                                   daemon; sets $work, and $avahi_pid
#   start_avahi, daemon_running     the daemon (again), and whether it runs
#   wait_until WHAT FUNCTION...     polls for at most 20 seconds, else fails
#   fail TEXT                       the logs named in $vss_logs, then exit 1
#   vss_pids                        more processes to end at the exit
# A test exits 77 (skipped) where the namespaces cannot be made.

readonly SKIP=77
readonly TYPE=_VornelSubServer._tcp

skip() { echo "SKIP: $*"; exit "$SKIP"; }

vss_avahi_enter() {
  [ "${VSS_LIVE_INSIDE:-}" = 1 ] && return 0
  local tool
  for tool in unshare ip mount timeout perl dbus-daemon dbus-send avahi-daemon avahi-browse; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/setup.sh installs it)"
  done
  # Own network, mount and process namespaces: when the run ends, however it
  # ends, every process it started is killed with its process namespace.
  local own=(--net --mount --pid --fork --kill-child --mount-proc)
  # avahi-daemon wants a real root (its runtime folder belongs to its own
  # user), so a user namespace does not serve.
  [ "$(id -u)" -eq 0 ] || skip "needs root to make private network namespaces"
  unshare "${own[@]}" true 2>/dev/null || skip "cannot make private network namespaces here"
  # The whole run is bounded.
  VSS_LIVE_INSIDE=1 timeout -k 5 100 unshare "${own[@]}" bash "$@"
  local rc=$?
  [ "$rc" -eq 124 ] && echo "FAIL: the live test ran over 100 seconds"
  exit "$rc"
}

work=""
bus_pid=""
avahi_pid=""
vss_pids=()
vss_logs=()

vss_cleanup() {
  local p
  for p in "${vss_pids[@]}" "$avahi_pid" "$bus_pid"; do
    [ -n "$p" ] && kill "$p" 2>/dev/null
  done
  for p in "${vss_pids[@]}" "$avahi_pid" "$bus_pid"; do
    [ -n "$p" ] && wait "$p" 2>/dev/null
  done
  [ -n "$work" ] && rm -rf "$work"
}

fail() {
  echo "FAIL: $*"
  local log
  [ -s "$work/avahi.log" ] && sed 's/^/  avahi-daemon: /' "$work/avahi.log"
  for log in "${vss_logs[@]}"; do
    [ -s "$work/$log" ] && sed "s/^/  $log: /" "$work/$log"
  done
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

start_avahi() {
  avahi-daemon -f "$work/avahi.conf" --no-drop-root --no-chroot --no-rlimits >>"$work/avahi.log" 2>&1 &
  avahi_pid=$!
}

daemon_running() {
  [ -n "$avahi_pid" ] && kill -0 "$avahi_pid" 2>/dev/null || fail "avahi-daemon ended"
  dbus-send --system --print-reply --dest=org.freedesktop.Avahi / org.freedesktop.Avahi.Server.GetState \
    2>/dev/null | grep -q 'int32 2'
}

vss_avahi_start() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/vss-avahi.XXXXXX") || exit 1
  trap vss_cleanup EXIT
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
  start_avahi
  wait_until "avahi-daemon to run" daemon_running
}
