#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The note server without its user interface links no widget library: the
# binary given (the bench server) must not need libQt6Widgets.
set -uo pipefail
binary="$1"
libs="$(ldd "$binary")" || { echo "ldd failed on $binary" >&2; exit 1; }
if grep -q 'libQt6Widgets' <<<"$libs"; then
  echo "$binary links libQt6Widgets:" >&2
  grep 'libQt6' <<<"$libs" >&2
  exit 1
fi
echo "$binary: no libQt6Widgets"
