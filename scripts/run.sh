#!/usr/bin/env bash
# Installs what is missing, builds and starts VornelSubServer.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: serving without a window (--headless; quit with Ctrl-C)."
  exec "$here/build/bin/VornelSubServer" --headless
fi
exec "$here/build/bin/VornelSubServer"
