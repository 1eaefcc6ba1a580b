#!/bin/sh
# The Debian package, made from this build tree as `scripts/setup.sh package`
# makes it, then taken apart as a user's system would see it: its control
# fields and files, the tree it unpacks to, the launcher started from there,
# and the verdicts of lintian, appstreamcli and desktop-file-validate.
#
#   package_test.sh SOURCE BUILD
set -u

source_dir=$1
build=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vh-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok: $*"; }
bad() { failed=$((failed + 1)); echo "FAILED: $*"; }
check() { # check DESCRIPTION COMMAND...
  what=$1
  shift
  if "$@"; then ok "$what"; else bad "$what"; fi
}

for tool in dpkg-buildpackage dh lintian appstreamcli desktop-file-validate; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIPPED: $tool is missing (scripts/setup.sh installs it)"; exit 77; }
done

deb=$(sh "$source_dir/scripts/package.sh" "$build" "$scratch/out") || { echo "FAILED: no package was made"; exit 1; }
version=$(sed -n 's/^VH_LAUNCHER_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
build_number=$(sed -n 's/^VH_LAUNCHER_BUILD:[A-Z]*=//p' "$build/CMakeCache.txt")
id=$(sed -n 's/^VH_LAUNCHER_BUNDLE_ID:[A-Z]*=//p' "$build/CMakeCache.txt")
scheme=$(sed -n 's/^VH_URL_SCHEME:[A-Z]*=//p' "$build/CMakeCache.txt")
echo "package: $deb"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
dpkg-deb -I "$deb" >"$scratch/info" || bad "dpkg-deb -I"
check "Package is varnhold-launcher" test "$(field Package)" = varnhold-launcher
check "Version is the build's ($version)" test "$(field Version)" = "$version"
check "Architecture is the host's" test "$(field Architecture)" = "$(dpkg-architecture -qDEB_HOST_ARCH)"
depends=$(field Depends)
echo "Depends: $depends"
# dpkg-shlibdeps' work: the libraries the programs link, with their versions.
for library in libc6 libqt6core6 libqt6quick6 libssl3 libplist3 libmd4c0 libarchive13; do
  case "$depends" in
    *"$library (>="*) ok "Depends names $library with a version" ;;
    *) bad "Depends lacks $library (>= ...)" ;;
  esac
done
case "$depends" in *'${'*) bad "Depends holds an unexpanded substitution" ;; *) ok "Depends is fully expanded" ;; esac

# Contents.
dpkg-deb -c "$deb" >"$scratch/contents" || bad "dpkg-deb -c"
has() { grep -q -- "$1" "$scratch/contents"; }
bundle="./usr/lib/varnhold/Varnhold Launcher.app"
for path in "$bundle/Contents/Info.plist" "$bundle/Contents/MacOS/VarnholdLauncher" \
  "./usr/bin/vhctl" "./usr/share/applications/$id.desktop" "./usr/share/metainfo/$id.metainfo.xml" \
  "./usr/share/icons/hicolor/scalable/apps/$id.svg" \
  "./usr/share/man/man1/varnhold-launcher.1.gz" "./usr/share/man/man1/vhctl.1.gz" \
  "./usr/share/bash-completion/completions/vhctl" "./usr/share/doc/varnhold-launcher/copyright"; do
  check "holds $path" has " $path\$"
done
for side in 48 64 128 256 512; do
  check "holds the ${side}px icon" has " ./usr/share/icons/hicolor/${side}x${side}/apps/$id.png\$"
done
check "/usr/bin/varnhold-launcher links into the bundle" \
  has " ./usr/bin/varnhold-launcher -> ../lib/varnhold/Varnhold Launcher.app/Contents/MacOS/VarnholdLauncher\$"
check "nothing is owned by anyone but root" sh -c "! awk '{ print \$2 }' '$scratch/contents' | grep -v '^root/root\$'"

# Unpacked into a scratch root, as dpkg would install it.
root="$scratch/root"
dpkg-deb -x "$deb" "$root" || bad "dpkg-deb -x"
# Width and height from the PNG's header chunk.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4 "x" $5*16777216 + $6*65536 + $7*256 + $8 }'
}
for side in 48 64 128 256 512; do
  png="$root/usr/share/icons/hicolor/${side}x${side}/apps/$id.png"
  check "the ${side}px icon is ${side} by ${side}" test "$(png_size "$png")" = "${side}x${side}"
done
shown=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$root/usr/bin/varnhold-launcher" --version 2>&1)
status=$?
echo "varnhold-launcher --version: $shown"
check "the installed launcher answers --version with 0" test "$status" -eq 0
check "its version line names $version and build $build_number" \
  test "$shown" = "Varnhold Launcher $version (build $build_number)"
shown=$("$root/usr/bin/vhctl" --version 2>&1)
check "the installed vhctl answers --version" test "$shown" = "vhctl $version"

desktop="$root/usr/share/applications/$id.desktop"
entry() { sed -n "s/^$1=//p" "$desktop"; }
check "the entry's window class is $id" test "$(entry StartupWMClass)" = "$id"
check "the entry has one main window" test "$(entry SingleMainWindow)" = true
check "the entry handles $scheme: URLs" test "$(entry MimeType)" = "x-scheme-handler/$scheme;"
check "the entry has keywords" test -n "$(entry Keywords)"
check "the entry starts the installed program" \
  test "$(entry Exec)" = "\"/usr/lib/varnhold/Varnhold Launcher.app/Contents/MacOS/VarnholdLauncher\" %u"
metainfo="$root/usr/share/metainfo/$id.metainfo.xml"
check "the AppStream file names release $version" grep -q "<release version=\"$version\"" "$metainfo"
check "the AppStream file provides the URL scheme" grep -q "<mediatype>x-scheme-handler/$scheme</mediatype>" "$metainfo"

# The completion offers vhctl's commands as its help lists them.
completed=$(bash -c '. /usr/share/bash-completion/bash_completion 2>/dev/null
  . "$1"; PATH="$2:$PATH"
  COMP_WORDS=(vhctl pa); COMP_CWORD=1; COMP_LINE="vhctl pa"; COMP_POINT=8; _vhctl
  echo "${COMPREPLY[*]}"
  COMP_WORDS=(vhctl check ""); COMP_CWORD=2; COMP_LINE="vhctl check "; COMP_POINT=12; _vhctl
  echo "${COMPREPLY[*]}"' sh "$root/usr/share/bash-completion/completions/vhctl" "$root/usr/bin" 2>&1)
echo "completion: $completed"
check "the completion offers pack and packs for 'vhctl pa'" test "$(echo "$completed" | sed -n 1p)" = "pack packs"
check "the completion offers check's kinds" test "$(echo "$completed" | sed -n 2p)" = "package keys folder"

echo "--- desktop-file-validate"
desktop-file-validate "$desktop" >"$scratch/dfv" 2>&1
status=$?
cat "$scratch/dfv"
# A validator older than format 1.5 (Debian 12 has 0.26) knows neither that
# version nor SingleMainWindow, and says so; anything else it says counts.
grep -v -e 'value "1.5" for key "Version" in group "Desktop Entry" is not a known version' \
  -e 'file contains key "SingleMainWindow" in group "Desktop Entry", but keys extending the format should start with "X-"' \
  "$scratch/dfv" >"$scratch/dfv-rest"
if [ "$status" -eq 0 ] || [ -s "$scratch/dfv" ]; then ok "desktop-file-validate exits 0 or says why"; else bad "desktop-file-validate failed silently"; fi
check "desktop-file-validate finds nothing else" test ! -s "$scratch/dfv-rest"

echo "--- appstreamcli validate --no-net"
appstreamcli validate --no-net "$metainfo"
check "appstreamcli validate passes" test $? -eq 0

echo "--- lintian"
# Run as root (as in CI), lintian asks not to be; it still checks the same.
lintian --fail-on error --tag-display-limit 0 "$deb"
check "lintian reports no error" test $? -eq 0

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
