#!/bin/sh
# The demo as a newcomer meets it, in <build>/demo/:
#   root/                        the launcher's own folder (VH_LAUNCHER_ROOT),
#                                never the user's real one
#   app/Varnhold Launcher.app    the copy of the launcher that runs, and that
#                                may update itself
#   host/                        the release the loopback host serves
#   tls/                         the host's certificate and key
#
#   demo_run.sh BUILD run          serve the published release over HTTPS on
#                                  127.0.0.1 and open the launcher on it
#   demo_run.sh BUILD update       publish the second demo release (newer game
#                                  build, newer launcher) to the served folder
#   demo_run.sh BUILD reset        forget the demo: root, launcher copy and
#                                  published release
#   demo_run.sh BUILD certificate [FOLDER]
#                                  make the host's certificate (in FOLDER
#                                  instead of tls/) if needed; print its path
set -eu

build=$(cd "$1" && pwd)
mode=$2
tools=$(cd "$(dirname "$0")/.." && pwd)
demo="$build/demo"
root="$demo/root"
app_dir="$demo/app"
bundle_name="Varnhold Launcher.app"
host="$demo/host"
tls="$demo/tls"
repo="varnhold-project/varnhold"
tag="v1"

say() { echo "demo: $*" >&2; }

start_host_script="$tools/release_host/start_host.sh"
. "$start_host_script"

# An end certificate for loopback names only, so a development launcher may
# be told to trust it without trusting anything else.
certificate() {
  mkdir -p "$tls"
  if [ -f "$tls/cert.pem" ] && [ -f "$tls/key.pem" ] \
     && openssl x509 -in "$tls/cert.pem" -noout -checkend 86400 >/dev/null 2>&1; then
    return 0
  fi
  (umask 077 && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -days 30 -subj "/CN=127.0.0.1" \
    -addext "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost" \
    -addext "basicConstraints=critical,CA:FALSE" \
    -addext "keyUsage=critical,digitalSignature" \
    -addext "extendedKeyUsage=serverAuth" \
    -keyout "$tls/key.pem" -out "$tls/cert.pem" >/dev/null 2>&1)
}

# Copies one release's files into the served folder; the manifest comes last
# and whole, so the host never serves a manifest whose packs are not there yet.
publish() {
  from=$1
  mkdir -p "$host"
  echo "$from" >"$host/.published-from"
  for file in "$from"/*.tar.gz "$from"/*.zip; do
    [ -f "$file" ] && cp -f "$file" "$host/"
  done
  cp -f "$from/manifest.json.sig" "$host/.manifest.json.sig.part"
  cp -f "$from/manifest.json" "$host/.manifest.json.part"
  mv -f "$host/.manifest.json.sig.part" "$host/manifest.json.sig"
  mv -f "$host/.manifest.json.part" "$host/manifest.json"
}

# Whether a program of the demo's launcher copy still runs (after it
# relaunched itself from a new copy, for one).
launcher_runs() {
  for exe in /proc/[0-9]*/exe; do
    target=$(readlink "$exe" 2>/dev/null) || continue
    case "$target" in
      "$app_dir/"*) return 0 ;;
    esac
  done
  return 1
}

case "$mode" in
  certificate)
    [ $# -lt 3 ] || tls=$3
    certificate
    echo "$tls/cert.pem"
    ;;

  update)
    cmake --build "$build" --target demo_update_release >/dev/null
    publish "$build/demo-release-update"
    say "published the second demo release to $host."
    say "In the launcher, check for updates to see the newer game build and the newer launcher."
    ;;

  reset)
    if launcher_runs; then
      say "quit the demo launcher first"
      exit 1
    fi
    rm -rf "$demo"
    say "removed $demo; the next run starts as a newcomer."
    ;;

  session)
    # Inside the display: the launcher, then any copy it relaunched.
    status=0
    "$app_dir/$bundle_name/Contents/MacOS/VarnholdLauncher" || status=$?
    while launcher_runs; do sleep 1; done
    exit $status
    ;;

  run)
    # The first release is published again when the build remade it; the
    # second one, once published, stays until the next reset.
    first="$build/demo-release"
    if [ ! -f "$host/manifest.json" ] \
       || { [ "$(cat "$host/.published-from" 2>/dev/null)" = "$first" ] \
            && [ "$first/manifest.json" -nt "$host/manifest.json" ]; }; then
      publish "$first"
    fi
    # A fresh build of the launcher replaces the demo's copy; a copy that
    # updated itself since is kept.
    copy="$app_dir/$bundle_name"
    built="$build/bundle/$bundle_name"
    if [ ! -x "$copy/Contents/MacOS/VarnholdLauncher" ] \
       || [ "$built/Contents/MacOS/VarnholdLauncher" -nt "$copy/Contents/MacOS/VarnholdLauncher" ]; then
      rm -rf "$copy"
      mkdir -p "$app_dir"
      cp -a "$built" "$copy"
    fi
    mkdir -p "$root"

    server=""
    cleanup() { [ -z "$server" ] || kill "$server" 2>/dev/null || true; }
    trap cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    port=""
    if certificate; then
      start_host "$host" "$repo" "$tag" "$tls/cert.pem" "$tls/key.pem" "$demo/host.port" "$demo/host.log"
    fi
    if [ -n "$port" ]; then
      export VH_LAUNCHER_FEED="https://127.0.0.1:$port/$repo/releases/download/$tag/manifest.json"
      export VH_LAUNCHER_CA_FILE="$tls/cert.pem"
      say "serving $host at https://127.0.0.1:$port/ (log: $demo/host.log)"
    else
      cleanup
      server=""
      export VH_LAUNCHER_FEED="file://$host/manifest.json"
      say "the loopback host did not start (see $demo/host.log); using the release as files"
    fi
    export VH_LAUNCHER_ROOT="$root"
    # The file panels open on the demo game files.
    export VH_LAUNCHER_FILES_FOLDER="$build/demo-release/game"
    say "launcher folder: $root"
    say "demo game files: $build/demo-release/game/"
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      say "no display: the launcher runs on a virtual one (Xvfb)"
      sh "$tools/virtual_display.sh" sh "$0" "$build" session
    else
      sh "$0" "$build" session
    fi
    ;;

  *)
    echo "usage: $0 BUILD run|update|reset|certificate" >&2
    exit 2
    ;;
esac
