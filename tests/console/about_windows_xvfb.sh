#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The About box and the agreement viewer in the real program on a real X
# server: the About command is chosen from the File menu, Agreement is
# pressed, both windows are saved as pictures, and Ctrl+W closes the About
# box while the viewer stays.
#
# usage: about_windows_xvfb.sh <program> <folder for the pictures>
# Exits 77 (skipped) when Xvfb, xdotool or ImageMagick is missing.
set -uo pipefail

program=$1
shots=$2

if [[ -z ${VSS_INSIDE_XVFB:-} ]]; then
  for tool in xvfb-run xdotool xwininfo import convert; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
  done
  export VSS_INSIDE_XVFB=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

work=$(mktemp -d)
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  import -window root "$shots/about-failure.png" 2>/dev/null
  echo "--- program output"; cat "$work/out.txt"
  exit 1
}

# A window of the program by its exact title, waiting up to 10 s.
window_named() {
  local id
  for _ in $(seq 50); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}

height_of() { xwininfo -id "$1" | awk '/Height:/ {print $2}'; }
width_of() { xwininfo -id "$1" | awk '/Width:/ {print $2}'; }
# One pixel of a picture as "r,g,b".
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:; }

mkdir -p "$shots" "$work/config" "$work/data" "$work/run"
chmod 700 "$work/run"
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
unset QT_QPA_PLATFORM
"$program" >"$work/out.txt" 2>&1 &
pid=$!

# The server window shows the menu bar; its title is the service name, so it
# is found as the window that is not the DNS-SD notice.
server=
for _ in $(seq 50); do
  for id in $(xdotool search --onlyvisible --class VornelSubServer 2>/dev/null); do
    if [[ $(width_of "$id") -eq 297 ]]; then server=$id; fi
    # Without a DNS-SD daemon a notice comes first; OK lets start-up go on.
    if [[ $(xdotool getwindowname "$id") == VornelSubServer && $(width_of "$id") -ne 297 ]]; then
      xdotool windowfocus --sync "$id" key Return 2>/dev/null
    fi
  done
  [[ -n $server ]] && break
  sleep 0.2
done
[[ -n $server ]] || fail "no server window"

# File menu, then About: Down over Close window to About (the disabled Page
# Setup and Print are passed over), Return.
choose_about() {
  xdotool windowfocus --sync "$server"
  xdotool mousemove --window "$server" 20 8 click 1
  sleep 0.5
  xdotool key Down Down Return
  window_named "About VornelSubServer"
}
about=$(choose_about) || fail "the About command opened no About box"
sleep 0.5
import -window "$about" "$shots/about.png"
[[ $(width_of "$about") -eq 260 ]] || fail "About box is $(width_of "$about") wide"
bar=$(( $(height_of "$about") - 420 ))
# The bottom bar of the backdrop at the window's foot.
[[ $(pixel "$shots/about.png" 255 $(( bar + 419 ))) == "183,192,207" ]] ||
  fail "no backdrop bar at the foot: $(pixel "$shots/about.png" 255 $(( bar + 419 )))"

# Agreement (the button at 20, 337 in the content area, 110 by 18).
xdotool mousemove --window "$about" 75 $(( bar + 346 )) click 1
viewer=$(window_named "End User License Agreement") || fail "Agreement opened no viewer"
sleep 0.5
import -window "$viewer" "$shots/agreement.png"
[[ $(width_of "$viewer") -eq 340 ]] || fail "viewer is $(width_of "$viewer") wide"
# Centred in the 1024 by 768 screen: (1024 - 340) / 2.
left=$(xwininfo -id "$viewer" | awk '/Absolute upper-left X:/ {print $4}')
[[ $left -eq 342 ]] || fail "viewer's left edge at $left"

# Ctrl+W and Alt+W close the About box; the viewer stays open.
for keys in ctrl+w alt+w; do
  xdotool windowfocus --sync "$about" key "$keys"
  sleep 0.5
  xdotool search --onlyvisible --name "^About VornelSubServer\$" >/dev/null && fail "$keys left the About box open"
  window_named "End User License Agreement" >/dev/null || fail "closing the About box closed the viewer"
  about=$(choose_about) || fail "the About command opened no About box again"
done
# W alone is only a key.
xdotool windowfocus --sync "$about" key w
sleep 0.5
window_named "About VornelSubServer" >/dev/null || fail "W alone closed the About box"
echo "pictures in $shots: about.png agreement.png"
