#!/usr/bin/env bash
# Runs the command in a network namespace of its own with only the loopback
# interface up, when the system lets an unprivileged process make one;
# otherwise runs it as it is.
set -uo pipefail
if command -v unshare >/dev/null && command -v ip >/dev/null &&
   unshare -rn sh -c 'ip link set lo up' 2>/dev/null; then
  exec unshare -rn sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
