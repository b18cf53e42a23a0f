#!/usr/bin/env bash
# Builds a Release copy of VornelSubServer into build-package/ (or
# $VSS_PACKAGE_DIR) and makes the Debian package from it with CPack. The last
# line is the package's path.
#   VSS_JOBS=N   parallel build jobs (the number of cores, at most 12, unless set)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VSS_PACKAGE_DIR:-$here/build-package}"
jobs="${VSS_JOBS:-$(nproc)}"
[ -z "${VSS_JOBS:-}" ] && [ "$jobs" -gt 12 ] && jobs=12
bash "$here/scripts/setup.sh" >&2

# Debian's hardening flags (stack protector, fortified functions, read-only
# relocations, immediate binding), as a Debian build of the package gets them.
# CMake reads these only when the folder is first configured.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVSS_TESTS=OFF -DVSS_BENCH=OFF -DVSS_FUZZ=OFF >&2
cmake --build "$build" -j "$jobs" >&2
rm -f "$build"/vornelsubserver_*.deb
(cd "$build" && cpack -G DEB >&2)
deb="$(ls "$build"/vornelsubserver_*.deb)"
echo "$deb"
