#!/bin/sh
# The demo tour, start to end, in <build>/tour/ (its own launcher root, user
# defaults, Trash and served release, made afresh each time):
#
#   tour.sh BUILD [DEMO_TOUR]
#
# serves the first demo release over HTTPS on 127.0.0.1, runs the tour
# program (DEMO_TOUR, by default <build>/tools/demo_tour/demo_tour) on a
# virtual display (xvfb-run; offscreen when it is missing), and stops the
# host. The pictures go to <build>/screenshots/tour-<n>-<step>.png.
set -eu

build=$(cd "$1" && pwd)
program=${2:-"$build/tools/demo_tour/demo_tour"}
tools=$(cd "$(dirname "$0")/.." && pwd)
tour="$build/tour"
repo="varnhold-project/varnhold"
tag="v1"

say() { echo "tour: $*" >&2; }

start_host_script="$tools/release_host/start_host.sh"
. "$start_host_script"

[ -x "$program" ] || { say "no tour program at $program (build the target demo_tour)"; exit 1; }
for release in "$build/demo-release" "$build/demo-release-update"; do
  [ -f "$release/manifest.json" ] || { say "no demo release in $release (build the target demo_tour)"; exit 1; }
done

rm -rf "$tour"
mkdir -p "$tour/host" "$tour/root" "$tour/data"
for file in "$build/demo-release"/*.tar.gz "$build/demo-release/manifest.json" "$build/demo-release/manifest.json.sig"; do
  cp -f "$file" "$tour/host/"
done
cert=$(sh "$tools/demo_run/demo_run.sh" "$build" certificate "$tour/tls")

server=""
cleanup() { [ -z "$server" ] || kill "$server" 2>/dev/null || true; }
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
start_host "$tour/host" "$repo" "$tag" "$cert" "$tour/tls/key.pem" "$tour/host.port" "$tour/host.log"
[ -n "$port" ] || { say "the loopback host did not start:"; cat "$tour/host.log" >&2; exit 1; }
say "serving $tour/host at https://127.0.0.1:$port/"

export VH_LAUNCHER_FEED="https://127.0.0.1:$port/$repo/releases/download/$tag/manifest.json"
export VH_LAUNCHER_CA_FILE="$cert"
export VH_LAUNCHER_ROOT="$tour/root"
# The removal's Trash, and anything else the desktop keeps, stay in the tour.
export XDG_DATA_HOME="$tour/data"
unset VH_LAUNCHER_AUTORUN VH_LAUNCHER_PREVIEW VH_LAUNCHER_BUNDLE_ID
# The demo engine's steps take a moment each, so a running job can be seen.
export VH_ENGINE_STEP_DELAY=0.2

set -- "$program" --game "$build/demo-release/game" --update-release "$build/demo-release-update" \
  --host-folder "$tour/host" --shots "$build/screenshots" --settings "$tour/defaults.ini"
status=0
if command -v Xvfb >/dev/null 2>&1; then
  QT_QPA_PLATFORM=xcb sh "$tools/virtual_display.sh" -s 1280x900x24 "$@" || status=$?
else
  say "no Xvfb: the tour runs offscreen"
  QT_QPA_PLATFORM=offscreen "$@" || status=$?
fi
exit $status
