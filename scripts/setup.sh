#!/bin/sh
# Sets up a Debian 12 machine for the launcher and then either opens it on
# the built-in demo release ("run") or runs every test ("test").
#   scripts/setup.sh run|test
#   scripts/setup.sh demo-update   publish the second demo release to the demo
#   scripts/setup.sh demo-reset    forget the demo's launcher folder and release
#   scripts/setup.sh package       build the Debian package of the launcher into the build tree
# Safe to run again: packages are installed only when missing, the build tree
# is configured until a configure succeeds and rebuilt only where sources
# changed.
set -eu

mode=${1:-}
case "$mode" in
  run|test|build|demo-update|demo-reset|package) ;;
  *) echo "usage: $0 run|test|build|demo-update|demo-reset|package" >&2; exit 2 ;;
esac

top=$(cd "$(dirname "$0")/.." && pwd)
build=${VH_BUILD_DIR:-$top/build}

packages="cmake ninja-build g++ pkg-config git python3 openssl ca-certificates
  qt6-base-dev qt6-declarative-dev qt6-svg-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel
  qml6-module-qtquick-window
  qml6-module-qtqml-workerscript qml6-module-qtqml qml6-module-qtqml-models qml6-module-qttest
  qcoro-qt6-dev libssl-dev libcurl4-openssl-dev libmd4c-dev libplist-dev libplist-utils
  libgtest-dev libgmock-dev libbenchmark-dev
  libarchive-tools libarchive-dev zip dbus-daemon libsimdjson-dev desktop-file-utils xdg-utils libglib2.0-bin
  fonttools nginx-light curl
  debhelper dpkg-dev lintian appstream librsvg2-bin bash-completion
  libxcb1-dev xvfb xauth x11-utils xdotool xfonts-base fonts-dejavu-core fonts-material-design-icons-iconfont libqt6svg6
  at-spi2-core python3-pyatspi
  clang clang-format libclang-rt-14-dev"

missing=""
for p in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    "install ok installed") ;;
    *) missing="$missing $p" ;;
  esac
done
if [ -n "$missing" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing:$missing"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
fi

# Configure when the tree has no build files yet: not only on the first run,
# but also after a configure that failed (it leaves a cache and no
# build.ninja, and building would then fail on every later run).
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --parallel "$(nproc)"

headless() { [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; }

case "$mode" in
  build) ;;
  run)
    # The demo keeps everything in <build>/demo/: its own launcher folder, a
    # copy of the launcher that may update itself, and the release that the
    # loopback host serves over HTTPS.
    exec sh "$top/tools/demo_run/demo_run.sh" "$build" run
    ;;
  demo-update)
    exec sh "$top/tools/demo_run/demo_run.sh" "$build" update
    ;;
  demo-reset)
    exec sh "$top/tools/demo_run/demo_run.sh" "$build" reset
    ;;
  package)
    deb=$(sh "$top/scripts/package.sh" "$build" "$build")
    echo "Built $deb; install it with: sudo apt install $deb"
    ;;
  test)
    if headless; then
      export QT_QPA_PLATFORM=offscreen
    fi
    status=0
    ctest --test-dir "$build" --output-on-failure --timeout 900 -j "$(nproc)" || status=$?
    if [ -x "$top/fuzz/run.sh" ] && command -v clang++ >/dev/null 2>&1; then
      "$top/fuzz/run.sh" "${VH_FUZZ_SECONDS:-20}" || status=$?
    fi
    exit $status
    ;;
esac
