#!/usr/bin/env bash
# The built program on a virtual X display: the operator adds an account
# through the account editor (mouse and keys sent with xdotool), then a
# client logs in with it over the note protocol on 127.0.0.1. Screenshots
# go to the output folder.
#
# Usage: editor_e2e.sh <program> <output folder>
# Runs only inside a network namespace of its own (own_network.sh), since
# the program listens on every address; exits 77 (skipped) elsewhere.
set -euo pipefail
program=$1
out=$2
mkdir -p "$out"

if [ "$(ip -o link show | wc -l)" != 1 ]; then
  echo "skipped: no network namespace of its own"
  exit 77
fi
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid=
program_pid=
stop() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
}
finish() {
  [ -n "$program_pid" ] && stop "$program_pid"
  [ -n "$xvfb_pid" ] && stop "$xvfb_pid"
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "FAILED: $*"
  shot failure
  cat "$work/program.log" "$work/xvfb.log" >&2
  exit 1
}
shot() { import -display "$DISPLAY" -window root "$out/editor_e2e_$1.png" 2>/dev/null || true; }

port=12400
mkdir -p "$work/config/VornelSubServer" "$work/data" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
printf '<?xml version="1.0" encoding="UTF-8"?><preferences><BonjourName>Editor Check</BonjourName><BonjourPort>%s</BonjourPort><RunAtStart>True</RunAtStart></preferences>' \
  "$port" >"$work/config/VornelSubServer/Preferences"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home" \
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-system-bus" QT_QPA_PLATFORM=xcb \
  "$program" >"$work/program.log" 2>&1 &
program_pid=$!

# With no DNS-SD daemon in the namespace the registration's notice comes
# up; its default button sits in its bottom right corner.
others() {
  for w in $(xdotool search --onlyvisible --name '' 2>/dev/null || true); do
    [ "$w" = "${server:-}" ] || echo "$w"
  done
}
server=
noticed=
for _ in $(seq 150); do
  server=$(xdotool search --onlyvisible --name "^Editor Check$" 2>/dev/null | head -1 || true)
  for w in $(others); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$WIDTH" -gt 100 ] || continue
    [ -n "$noticed" ] || shot 0_notice
    noticed=yes
    xdotool mousemove --window "$w" $((WIDTH - 50)) $((HEIGHT - 24)) click 1
  done
  [ -n "$server" ] && [ -n "$noticed" ] && [ -z "$(others)" ] && break
  sleep 0.2
done
[ -n "$server" ] || fail "no server window"
xdotool windowmove "$server" 40 60
sleep 1
shot 1_server

# The server window's content (297 by 390) fills its bottom; the Users page
# is the toolbar's third item, right above the content.
eval "$(xdotool getwindowgeometry --shell "$server")"
content_top=$((HEIGHT - 390))
xdotool mousemove --window "$server" 165 $((content_top - 16)) click 1
sleep 0.5
xdotool mousemove --window "$server" 31 $((content_top + 363)) click 1
sleep 1
shot 2_editor

sheet=$(others | tail -1)
[ -n "$sheet" ] || fail "no editor"
eval "$(xdotool getwindowgeometry --shell "$sheet")"
[ "$WIDTH" = 480 ] && [ "$HEIGHT" = 317 ] || fail "the editor is ${WIDTH}x${HEIGHT}"
xdotool windowfocus --sync "$sheet" 2>/dev/null || true
xdotool type --delay 20 "Erin E"
xdotool key Tab
xdotool type --delay 20 "erin"
xdotool key Tab
xdotool type --delay 20 "pass word"
xdotool key Tab
xdotool type --delay 20 "erin@example.org"
sleep 0.3
shot 3_filled
xdotool key Return
sleep 1
shot 4_listed

# Log in with the new account: greeting, then the answer to the login.
exec 3<>"/dev/tcp/127.0.0.1/$port"
record=$(printf 'erin\004pass word\0040\0043600\0043076\004Y' | base64 -w0)
printf '\002login:3.1=%s\003' "$record" >&3
answers=
for _ in 1 2; do
  IFS= read -r -t 10 -d $'\003' frame <&3 || fail "no answer (got: $answers)"
  answers+="${frame#$'\002'};"
done
exec 3>&-
echo "answers: $answers"
case "$answers" in
  *"login:3.1=ok"*) echo "login with the account made in the editor: ok" ;;
  *) fail "login refused: $answers" ;;
esac
