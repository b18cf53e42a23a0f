#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. The last line is CTest's summary.
#   VSS_FUZZ_SECONDS=60     length of the fuzz run
#   VSS_SANITIZER_RUN=0     leaves out the unit tests under AddressSanitizer and UBSan
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
# Every C and C++ source of the repository is laid out as .clang-format says.
(cd "$here" && git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror)
bash "$here/scripts/build.sh"
# The Debian package (a Release build of its own, build-package/), which
# package_test checks in both test runs below.
VSS_PACKAGE_DEB="$(bash "$here/scripts/package.sh" | tail -n 1)"
export VSS_PACKAGE_DEB
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8
if [ -x "$here/fuzz/run.sh" ]; then
  # A short run of the protocol fuzzer under AddressSanitizer and UBSan.
  bash "$here/fuzz/run.sh" "${VSS_FUZZ_SECONDS:-60}"
fi
if [ "${VSS_SANITIZER_RUN:-1}" != 0 ]; then
  # The tests once more, built with AddressSanitizer and UBSan into their own
  # folder. The real-time tests (label slow: the three-minute connection
  # limit) and the live DNS-SD test (label integration) are left to the
  # plain run below; they would only take long here. The package is no
  # build of this folder: its test runs once, below.
  VSS_BUILD_DIR="$here/build-asan" bash "$here/scripts/build.sh" -DVSS_SANITIZE=ON -DVSS_BENCH=OFF
  echo "the tests under AddressSanitizer and UBSan"
  (cd "$here/build-asan" && UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
    LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/scripts/lsan.supp:print_suppressions=0}" \
    ctest --output-on-failure -j "$jobs" --timeout 900 -LE 'slow|integration|package')
fi
cd "$here/build"
ctest --output-on-failure -j "$jobs" --timeout 900
