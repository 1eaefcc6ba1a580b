#!/bin/sh
# Runs the launcher with every way to a display removed and checks that it
# ends with status 1 and exactly one line on standard error that names the
# missing display.
set -u
launcher=$1
err=$(mktemp)
trap 'rm -f "$err"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM VH_LAUNCHER_ROOT="$(mktemp -d)" \
  "$launcher" >/dev/null 2>"$err" </dev/null
status=$?
lines=$(wc -l <"$err")
if [ "$status" -ne 1 ] || [ "$lines" -ne 1 ] || ! grep -q "no display" "$err"; then
  echo "expected status 1 and one line about the display; got status $status and:" >&2
  cat "$err" >&2
  exit 1
fi
echo "ok: $(cat "$err")"
