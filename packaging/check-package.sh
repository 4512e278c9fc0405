#!/usr/bin/env bash
# Builds the Debian packages from a Release tree that is already built, and checks them as a
# user and Debian would: lintian (errors fail), the desktop entry and the AppStream metainfo
# validate, each man page renders, a staged install and the unpacked packages hold every file,
# the packaged quillet-cli runs, and the packaged Python module imports and gives pytest its
# fixture.
#   packaging/check-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/quillet-package-XXXXXX)
trap 'rm -rf "$work"' EXIT

grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt" ||
  { echo "check-package: $build is not a Release tree"; exit 1; }
# python3-quillet comes beside quillet when the tree builds the Python module.
python=no
grep -q '^set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ' "$build/CPackConfig.cmake" && python=yes
rm -f "$build"/quillet_*.deb "$build"/python3-quillet_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(echo "$build"/quillet_*.deb)
[ -f "$deb" ] || { echo "check-package: cpack made no quillet_*.deb"; exit 1; }
debs=("$deb")
if [ $python = yes ]; then
  pydeb=$(echo "$build"/python3-quillet_*.deb)
  [ -f "$pydeb" ] || { echo "check-package: cpack made no python3-quillet_*.deb"; exit 1; }
  debs+=("$pydeb")
fi
for d in "${debs[@]}"; do
  echo "== $(basename "$d"): $(du -k "$d" | cut -f1) KiB"
  dpkg-deb --field "$d" Package Version Architecture Section Priority Installed-Size Depends Recommends Suggests
done

echo "== lintian"
# Errors fail the build; the warnings and notes are shown.
lintian --fail-on error --info --display-level '>=info' "${debs[@]}" || { echo "check-package: lintian found errors"; exit 1; }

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
no_python=()
[ $python = yes ] || no_python=(--no-python)
"$here/check-install.sh" "$stage" "${no_python[@]}"

echo "== the unpacked package"
dpkg-deb -x "$deb" "$work/deb"
"$here/check-install.sh" "$work/deb/usr" --no-python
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

[ $python = yes ] || exit 0
echo "== the unpacked python3-quillet"
dpkg-deb -x "$pydeb" "$work/py"
"$here/check-install.sh" "$work/py/usr" --python-only
! find "$work/py" -path "$work/py/usr" -prune -o -type f -print | grep . || { echo "files outside /usr"; exit 1; }
module=$(echo "$work"/py/usr/lib/python3/dist-packages/quillet/_quillet.*.so)
if readelf -S "$module" | grep '\.symtab' >/dev/null; then echo "$(basename "$module") is not stripped"; exit 1; fi
[ "$(dpkg-deb --field "$pydeb" Version)" = "$version" ] || { echo "python3-quillet is not version $version"; exit 1; }
# Bytecode is compiled at install and removed at removal, by the package's own scripts.
# (grep reads all it is given here: one that stops at its match can end the writer with SIGPIPE.)
dpkg-deb --info "$pydeb" postinst | grep '^ *py3compile -p python3-quillet$' >/dev/null
dpkg-deb --info "$pydeb" prerm | grep '^ *py3clean -p python3-quillet$' >/dev/null
# The system's Python, which the package depends on, with only the unpacked package on its path;
# nothing it runs writes bytecode into the tree.
export PYTHONPATH=$work/py/usr/lib/python3/dist-packages PYTHONDONTWRITEBYTECODE=1
pyversion=$(cd "$work" && /usr/bin/python3 -c 'import quillet; print(quillet.__version__)')
[ "$pyversion" = "$version" ] || { echo "quillet.__version__ is $pyversion, the package $version"; exit 1; }
# pytest finds the plugin through the dist-info's entry point, with no conftest naming it, and
# its fixture starts the packaged tessaly-sim for the packaged module.
mkdir "$work/pytest"
cat > "$work/pytest/test_packaged.py" <<'PY'
import quillet


def test_sim_answers(tessaly_sim):
    with quillet.open(tessaly_sim(), role="programmer") as dev:
        assert dev.info.version
PY
(cd "$work/pytest" && /usr/bin/python3 -m pytest -p no:cacheprovider --fixtures) | grep '^tessaly_sim ' >/dev/null ||
  { echo "pytest --fixtures does not list tessaly_sim"; exit 1; }
(cd "$work/pytest" && QUILLET_TESSALY_SIM=$work/deb/usr/bin/tessaly-sim /usr/bin/python3 -m pytest -q -p no:cacheprovider test_packaged.py)
echo "packaged quillet module: version $pyversion, $(basename "$module"); pytest fixture tessaly_sim through the entry point"
du -sk "$work/py/usr" | awk '{ print "installed: " $1 " KiB" }'
