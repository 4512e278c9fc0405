#!/usr/bin/env bash
# Builds the Debian package from a Release tree that is already built, and checks it as a
# user and Debian would: lintian (errors fail), the desktop entry and the AppStream metainfo
# validate, each man page renders, a staged install and the unpacked package hold every file,
# and the packaged quillet-cli runs.
#   packaging/check-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/quillet-package-XXXXXX)
trap 'rm -rf "$work"' EXIT

grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt" ||
  { echo "check-package: $build is not a Release tree"; exit 1; }
rm -f "$build"/quillet_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(echo "$build"/quillet_*.deb)
[ -f "$deb" ] || { echo "check-package: cpack made no quillet_*.deb"; exit 1; }
echo "== $(basename "$deb"): $(du -k "$deb" | cut -f1) KiB"
dpkg-deb --field "$deb" Package Version Architecture Section Priority Installed-Size Depends

echo "== lintian"
# Errors fail the build; the warnings and notes are shown.
lintian --fail-on error --info --display-level '>=info' "$deb" || { echo "check-package: lintian found errors"; exit 1; }

echo "== desktop entry, AppStream metainfo"
desktop-file-validate "$here"/linux/*.desktop
# The maker's address does not resolve from here; the network checks are left out.
appstreamcli validate --no-net "$build"/packaging/*.metainfo.xml

echo "== man pages render"
for page in "$build"/packaging/man/*.1; do
  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings=w -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || { echo "$(basename "$page"): $warnings"; exit 1; }
  lines=$(MANWIDTH=80 man -l "$page" 2>/dev/null | wc -l)
  [ "$lines" -gt 20 ] || { echo "$(basename "$page") renders to $lines lines"; exit 1; }
  echo "$(basename "$page"): $lines lines"
done

echo "== staged install"
# Into a folder of its own: nothing goes outside the prefix, so no root is needed.
stage=$work/stage
cmake --install "$build" --prefix "$stage" >/dev/null
"$here/check-install.sh" "$stage"

echo "== the unpacked package"
dpkg-deb -x "$deb" "$work/deb"
"$here/check-install.sh" "$work/deb/usr"
! find "$work/deb" -path "$work/deb/usr" -prune -o -type f -print | grep . || { echo "files outside /usr"; exit 1; }
for p in quillet-cli tessaly-sim quillet; do
  ! readelf -S "$work/deb/usr/bin/$p" | grep -q '\.symtab' || { echo "$p is not stripped"; exit 1; }
done
version=$(dpkg-deb --field "$deb" Version)
[ "$("$work/deb/usr/bin/quillet-cli" --version)" = "quillet-cli $version" ]
[ "$("$work/deb/usr/bin/tessaly-sim" --version)" = "tessaly-sim $version" ]
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$work/deb/usr/bin/quillet" --version)" = "quillet $version" ]
"$work/deb/usr/bin/quillet-cli" models | grep -q '^I2C  *24c1024  *131072$'
echo "packaged quillet-cli --version: $("$work/deb/usr/bin/quillet-cli" --version); models: $("$work/deb/usr/bin/quillet-cli" models | wc -l) lines"
du -sk "$work/deb/usr" | awk '{ print "installed: " $1 " KiB" }'
