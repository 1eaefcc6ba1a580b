#!/bin/sh
# Runs a command on a virtual X display of its own and passes on its exit
# status:
#   tools/virtual_display.sh [-s WIDTHxHEIGHTxDEPTH] COMMAND [ARGUMENT...]
# The X server chooses a free display number itself (-displayfd) and tells it
# once it listens, so commands started side by side (the tests under
# `ctest -j`) never race for one number, as a search for a free lock file does.
# The server ends with this script, however the command ends.
set -eu

screen=1280x1024x24
if [ "${1:-}" = "-s" ]; then
  screen=$2
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: $0 [-s WxHxD] COMMAND [ARGUMENT...]" >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/vh-display.XXXXXX")
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$dir/number" 2>"$dir/server.log" &
server=$!

# The number arrives with a line end once the server accepts clients.
waited=0
until grep -q '^[0-9][0-9]*$' "$dir/number" 2>/dev/null; do
  if ! kill -0 "$server" 2>/dev/null; then
    echo "virtual display: the X server ended before it listened:" >&2
    cat "$dir/server.log" >&2
    exit 1
  fi
  if [ "$waited" -ge 600 ]; then
    echo "virtual display: the X server did not listen within 60 s" >&2
    exit 1
  fi
  sleep 0.1
  waited=$((waited + 1))
done

DISPLAY=":$(cat "$dir/number")"
export DISPLAY
unset WAYLAND_DISPLAY XAUTHORITY
status=0
"$@" || status=$?
exit $status
