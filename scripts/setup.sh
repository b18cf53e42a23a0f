#!/usr/bin/env bash
# Installs every Debian package that building, running and testing VornelSubServer needs.
# Does nothing when everything is already installed.
#   scripts/setup.sh          build, program and tests
#   scripts/setup.sh bench    additionally the benchmark's chart tool, the durable Redis peer
#                             (redis-server, redis-tools) and the profilers (valgrind, strace)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev libglx-dev
  qt6-qpa-plugins qt6-image-formats-plugins fonts-dejavu-core
  libsqlite3-dev sqlite3 libssl-dev zlib1g-dev libsystemd-dev
  libavahi-client-dev libavahi-common-dev avahi-daemon avahi-utils dbus-daemon dbus-bin
  libgtest-dev libgmock-dev googletest
  iproute2 procps python3
  xvfb xauth xdotool x11-utils imagemagick
  dpkg-dev lintian desktop-file-utils appstream systemd man-db libxml2-utils
  at-spi2-core python3-pyatspi dbus-x11
)
if [ "${1:-}" = "bench" ]; then
  packages+=(gnuplot-nox redis-server redis-tools valgrind strace)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# avahi-daemon's post-install tries to start the daemon; keep it from touching the machine's interfaces.
if [ ! -e /usr/sbin/policy-rc.d ] && [ -z "$SUDO" ]; then
  printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d && chmod +x /usr/sbin/policy-rc.d
  trap 'rm -f /usr/sbin/policy-rc.d' EXIT
fi
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
