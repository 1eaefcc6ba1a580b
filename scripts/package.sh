#!/bin/sh
# Makes the Debian package of a build tree that is already built and tested:
#
#   scripts/package.sh BUILD OUT
#
# The package is built by dpkg-buildpackage from this tree's debian/ folder,
# installing BUILD as it is (no second build), and lands in OUT as
# varnhold-launcher_<version>_<arch>.deb; the last line printed is its path.
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)

say() { echo "package: $*" >&2; }

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cached VH_LAUNCHER_VERSION)
[ -n "$version" ] || { say "$build is not a configured build tree"; exit 1; }
packaged=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
if [ "$packaged" != "$version" ]; then
  say "the build is version $version, debian/changelog's newest entry $packaged: add an entry for $version"
  exit 1
fi

# dpkg-buildpackage works in a source folder and writes beside it: a scratch
# one that holds only debian/, so nothing lands outside OUT.
work="$out/.package-work"
rm -rf "$work"
mkdir -p "$work/varnhold-launcher-$version"
cp -R "$top/debian" "$work/varnhold-launcher-$version/debian"
(
  cd "$work/varnhold-launcher-$version"
  VH_BUILD_DIR="$build" dpkg-buildpackage --build=binary --no-sign >"$work/build.log" 2>&1
) || { cat "$work/build.log" >&2; say "dpkg-buildpackage failed"; exit 1; }

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb="varnhold-launcher_${version}_${arch}.deb"
[ -f "$work/$deb" ] || { cat "$work/build.log" >&2; say "no $deb was made"; exit 1; }
for made in "$work"/*.deb; do
  mv -f "$made" "$out/"
done
rm -rf "$work"
echo "$out/$deb"
