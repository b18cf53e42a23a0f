#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package from outside: lintian, the validators of its desktop
# entry, metainfo, manual page and systemd units, and the program unpacked
# into a temporary root and run from there (its pictures, texts and settings
# found from its own folder): its options, then with --headless as the units
# run it (no display, no Qt platform, RunAtStart off) in fresh folders,
# serving a registration and logins over 127.0.0.1, a copy of its store while
# it serves, and the backup script keeping its count.
#   check_package.sh [PACKAGE.deb]   (else $VSS_PACKAGE_DEB, else build-package/)
# Exit 77 (skipped) when no package has been built.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
deb="${1:-${VSS_PACKAGE_DEB:-}}"
if [ -z "$deb" ]; then
  deb="$(ls "$source_dir"/build-package/vornelsubserver_*.deb 2>/dev/null | head -n1 || true)"
fi
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  echo "No package built (bash scripts/package.sh makes one): skipped."
  exit 77
fi
echo "package: $deb"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Runs a validator that must print nothing on standard error and succeed.
quiet() {
  local what="$1"
  shift
  local out
  if ! out="$("$@" 2>&1 >/dev/null)" || [ -n "$out" ]; then
    fail "$what"
    printf '%s\n' "$out"
  fi
}

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill -9 "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- lintian: no errors -------------------------------------------------------
if ! lintian --fail-on error "$deb" >"$work/lintian" 2>&1; then
  fail "lintian reports errors"
fi
grep -v '^running with root privileges' "$work/lintian" || true

# --- unpacked ------------------------------------------------------------------
root="$work/root"
dpkg-deb -x "$deb" "$root"
program="$root/usr/bin/VornelSubServer"
[ -x "$program" ] || fail "no program at usr/bin/VornelSubServer"
[ -f "$root/etc/vornelsubserver/installation.conf" ] || fail "no conffile"
dpkg-deb -e "$deb" "$work/control"
grep -qx /etc/vornelsubserver/installation.conf "$work/control/conffiles" || fail "installation.conf is no conffile"
if grep -Eq '^[[:space:]]*(cipherKey|defaultAccountPassword)[[:space:]]*=' "$root/etc/vornelsubserver/installation.conf"; then
  fail "the packaged settings name a key or a password"
fi

quiet "desktop-file-validate" desktop-file-validate "$root/usr/share/applications/example.vornel.VornelSubServer.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/example.vornel.VornelSubServer.metainfo.xml" ||
  fail "appstreamcli validate"
quiet "man --warnings" env LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/VornelSubServer.1.gz"
lexgrog "$root/usr/share/man/man1/VornelSubServer.1.gz" >/dev/null || fail "lexgrog finds no NAME section"
for size in 16 32 48 64 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/example.vornel.VornelSubServer.png"
  [ "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "${size}x${size}" ] || fail "icon $size"
done
xmllint --noout "$root/usr/share/icons/hicolor/scalable/apps/example.vornel.VornelSubServer.svg" || fail "scalable icon"

# systemd's own units beside the package's, so that verify resolves the
# targets the units name; its man: references are looked up in the package.
units="$work/units-root"
mkdir -p "$units/lib/systemd"
cp -r "$root/." "$units/"
cp -rn /lib/systemd/system/. "$units/lib/systemd/system/"
quiet "systemd-analyze verify (system units)" env MANPATH="$root/usr/share/man" \
  systemd-analyze --root="$units" verify /lib/systemd/system/vornelsubserver.service \
  /lib/systemd/system/vornelsubserver-backup.service /lib/systemd/system/vornelsubserver-backup.timer
# A user manager takes no other root: the user units are verified as copies
# whose commands point into the unpacked tree.
mkdir -p "$work/user-units" "$work/runtime"
chmod 700 "$work/runtime"
for unit in "$root"/usr/lib/systemd/user/*; do
  sed -e "s|=/usr/|=$root/usr/|" "$unit" >"$work/user-units/$(basename "$unit")"
done
quiet "systemd-analyze verify (user units)" env XDG_RUNTIME_DIR="$work/runtime" MANPATH="$root/usr/share/man" \
  systemd-analyze --user verify "$work"/user-units/vornelsubserver.service \
  "$work"/user-units/vornelsubserver-backup.service "$work"/user-units/vornelsubserver-backup.timer

# --- the options -------------------------------------------------------------------
[ "$("$program" --version)" = "VornelSubServer $(dpkg-deb -f "$deb" Version | sed 's/-[^-]*$//')" ] ||
  fail "--version"
"$program" --help >"$work/help" || fail "--help exit code"
grep -q -- '--backup' "$work/help" || fail "--help names --backup"
grep -q -- '--headless' "$work/help" || fail "--help names --headless"
set +e
"$program" --no-such-option >"$work/out" 2>"$work/err"
code=$?
set -e
[ "$code" = 2 ] || fail "an unknown option exits with $code, not 2"
[ ! -s "$work/out" ] || fail "an unknown option writes to standard output"
grep -q "no-such-option" "$work/err" && grep -q "Usage:" "$work/err" || fail "an unknown option's usage"

# --- serving with --headless, from the unpacked tree ----------------------------------
home="$work/home"
mkdir -p "$home/config/VornelSubServer" "$home/data" "$home/runtime"
chmod 700 "$home/runtime"
port="$(python3 -c 'import socket
for _ in range(200):
    a = socket.socket(); a.bind(("127.0.0.1", 0)); p = a.getsockname()[1]
    b = socket.socket()
    try:
        b.bind(("127.0.0.1", p + 1)); print(p); break
    except OSError: pass
    finally: a.close(); b.close()')"
cat >"$home/config/VornelSubServer/Preferences" <<PREFS
<?xml version="1.0" encoding="UTF-8"?>
<preferences><BonjourName>Package</BonjourName><RunAtStart>False</RunAtStart><BonjourPort>$port</BonjourPort><DebugLog>True</DebugLog></preferences>
PREFS
# As on a server without a display: nothing tells Qt of one.
run_env=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u QT_QPA_FONTDIR
  XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime"
  HOME="$home" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/no-system-bus")
"${run_env[@]}" "$program" --headless 2>"$work/server.err" &
server_pid=$!
listening=""
for _ in $(seq 200); do
  if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), timeout=1)" 2>/dev/null; then
    listening=yes
    break
  fi
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$listening" ]; then
  fail "the unpacked program does not listen"
  cat "$work/server.err"
else
  if grep -q '/platforms/' "/proc/$server_pid/maps"; then
    fail "--headless loaded a Qt platform plug-in"
  fi
  secrets="$home/config/VornelSubServer/installation-secrets.conf"
  [ "$(stat -c %a "$secrets" 2>/dev/null)" = 600 ] || fail "the secrets file is not 0600"
  grep -q "installation-secrets.conf" "$work/server.err" || fail "standard error does not name the secrets file"
  password="$(sed -n 's/^defaultAccountPassword = //p' "$secrets")"
  if [ -n "$password" ] && grep -qF -- "$password" "$work/server.err"; then
    fail "standard error shows the password"
  fi
  answers="$(python3 "$here/note_client.py" "$port" 'register:alice secret Alice alice@example.test' \
    'login:alice secret' "login:admin $password" 'login:admin qupex')"
  expected="$(printf 'register:3.1=ok\nlogin:3.1=ok\nlogin:3.1=ok\nerror=1113')"
  [ "$answers" = "$expected" ] || fail "register and logins answered: $answers"

  if "${run_env[@]}" "$program" --backup "$work/copy.db" >"$work/backup.out" 2>&1; then
    [ "$(sqlite3 "$work/copy.db" 'PRAGMA integrity_check; SELECT count(*) FROM qord1user;' | tr '\n' ' ')" = "ok 2 " ] ||
      fail "the copy is not the store"
  else
    fail "--backup while serving"
    cat "$work/backup.out"
  fi
  backups="$work/backups"
  for _ in 1 2; do
    "${run_env[@]}" "$root/usr/libexec/vornelsubserver/backup" "$backups" 1 >/dev/null || fail "the backup script"
    sleep 1.1
  done
  [ "$(ls "$backups" | grep -c '^qordnotes-.*\.db$')" = 1 ] || fail "the backup script keeps $(ls "$backups")"

  kill -TERM "$server_pid"
  set +e
  wait "$server_pid"
  code=$?
  set -e
  server_pid=""
  [ "$code" = 0 ] || fail "SIGTERM exits with $code"
  grep -qx "VornelSubServer: listening on port $port (notes) and port $((port + 1)) (user list)" "$work/server.err" ||
    fail "standard error does not say where it listened"
  grep -qx "VornelSubServer: listening off" "$work/server.err" || fail "standard error does not say listening ended"
  # The texts were found (a missing one is a debug-log line), and nothing
  # was written beside the binary: the logs go with the data when installed.
  if grep -rqs "No translation found" "$home/data/VornelSubServer/Log/"; then
    fail "the localisation table was not found"
  fi
  [ ! -e "$root/usr/bin/Log" ] || fail "the program wrote beside its binary"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the package passed every check"
