#!/bin/sh
# Runs under a virtual X display (tools/virtual_display.sh): the real launcher's window
# carries the desktop entry's name as its WM_CLASS instance and the launcher's
# icon at several sizes, and a second start of the launcher for the same
# folder gives the running window the keyboard focus and ends with status 0.
set -u
launcher=$1
entry=$2
work=$(mktemp -d)
first=""
cleanup() {
  [ -n "$first" ] && kill "$first" 2>/dev/null && wait "$first" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "$*" >&2; exit 1; }

mkdir -p "$work/root" "$work/runtime"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" VH_LAUNCHER_ROOT="$work/root"
# The preview needs no release host and asks nothing of the network.
export VH_LAUNCHER_PREVIEW=home QT_QPA_PLATFORM=xcb
unset VH_LAUNCHER_AUTORUN RESOURCE_NAME

"$launcher" </dev/null >/dev/null 2>"$work/first.err" &
first=$!
window=""
# Only a mapped window counts: a window list sees none before, and while Qt
# makes the window its name is set before its icon (which is read from the
# rendered files just then).
for _ in $(seq 1 300); do
  window=$(xdotool search --onlyvisible --name '^Varnhold Launcher$' 2>/dev/null | head -1)
  [ -n "$window" ] && break
  kill -0 "$first" 2>/dev/null || fail "the launcher ended: $(cat "$work/first.err")"
  sleep 0.1
done
[ -n "$window" ] || fail "no launcher window appeared"

class=$(xprop -id "$window" WM_CLASS)
case "$class" in
  *"= \"$entry\", "*) ;;
  *) fail "WM_CLASS should name the desktop entry $entry first: $class" ;;
esac
icons=$(xprop -id "$window" _NET_WM_ICON | grep -c 'Icon (')
[ "$icons" -ge 3 ] || fail "expected the icon at three sizes or more on the window, found $icons"
# The environment variable that names the class is not left for the launcher's children.
tr '\0' '\n' <"/proc/$first/environ" | grep -q '^RESOURCE_NAME=' && fail "RESOURCE_NAME leaked into the launcher's environment"

# Something else has the focus, then the user starts the launcher again.
root=$(xwininfo -root | awk '/Window id:/ { print $4 }')
xdotool windowfocus "$root" 2>/dev/null
xdotool getwindowfocus 2>/dev/null | grep -qx "$window" && fail "the launcher window has the focus before the second start"
DESKTOP_STARTUP_ID="second_start_TIME0" "$launcher" </dev/null >/dev/null 2>"$work/second.err"
status=$?
[ "$status" -eq 0 ] || fail "the second start ended with $status: $(cat "$work/second.err")"
for _ in $(seq 1 100); do
  xdotool getwindowfocus 2>/dev/null | grep -qx "$window" && { echo "ok: $class, $icons icon sizes, focus given on the second start"; exit 0; }
  sleep 0.1
done
fail "the running window did not get the focus after the second start"
