#!/usr/bin/env bash
# Installs what is missing, builds and starts VornelSubServer.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting with Qt's offscreen platform (no window is shown; quit with Ctrl-C)."
  export QT_QPA_PLATFORM=offscreen
fi
exec "$here/build/bin/VornelSubServer"
