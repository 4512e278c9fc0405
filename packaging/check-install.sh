#!/usr/bin/env bash
# Checks an installed tree (a staging prefix, or the usr/ of an unpacked .deb) file by file:
# each file Quillet installs is there, and nothing else is (no tests, libraries, headers or
# Python bytecode).
#   check-install.sh PREFIX_DIR [--no-gui] [--no-python | --python-only]
# --no-python: a tree built without the Python module, or the quillet package alone;
# --python-only: the python3-quillet package alone.
set -euo pipefail
root=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
gui=yes main=yes python=yes
for flag in "$@"; do
  case $flag in
    --no-gui) gui=no ;;
    --no-python) python=no ;;
    --python-only) main=no ;;
    *) echo "check-install: unknown option $flag"; exit 2 ;;
  esac
done
expected=()
if [ $main = yes ]; then
  expected+=(
    bin/quillet-cli
    bin/tessaly-sim
    share/man/man1/quillet-cli.1.gz
    share/man/man1/tessaly-sim.1.gz
    share/bash-completion/completions/quillet-cli
    share/fish/vendor_completions.d/quillet-cli.fish
    share/zsh/vendor-completions/_quillet-cli
    share/doc/quillet/copyright
    share/doc/quillet/changelog.gz
  )
fi
if [ $main = yes ] && [ $gui = yes ]; then
  expected+=(
    bin/quillet
    share/man/man1/quillet.1.gz
    share/applications/test.korvale.quillet.desktop
    share/icons/hicolor/scalable/apps/test.korvale.quillet.svg
    share/metainfo/test.korvale.quillet.metainfo.xml
  )
fi
if [ $python = yes ]; then
  # The package's Python files as python/ installs them, the module built for one Python (its
  # name says which), and the dist-info of the version the project names.
  dist=lib/python3/dist-packages
  version=$(sed -n 's/^project(quillet VERSION \([0-9.]*\).*/\1/p' "$here/../CMakeLists.txt")
  for f in "$here"/../python/quillet/*.py "$here"/../python/quillet/*.pyi "$here"/../python/quillet/py.typed; do
    [ -e "$f" ] && expected+=("$dist/quillet/$(basename "$f")")
  done
  module=$(cd "$root" && ls $dist/quillet/_quillet.cpython-3*-linux-gnu.so 2>/dev/null | head -n 1 || true)
  expected+=(
    "${module:-$dist/quillet/_quillet.cpython-3*-linux-gnu.so}"
    "$dist/quillet-$version.dist-info/METADATA"
    "$dist/quillet-$version.dist-info/entry_points.txt"
    share/doc/python3-quillet/copyright
    share/doc/python3-quillet/changelog.gz
  )
fi
actual=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
missing=$(comm -23 <(echo "$wanted") <(echo "$actual"))
extra=$(comm -13 <(echo "$wanted") <(echo "$actual"))
[ -z "$missing" ] || echo "missing from $root:" $missing
[ -z "$extra" ] || echo "not expected in $root:" $extra
[ -z "$missing$extra" ] || exit 1
if [ $main = yes ]; then
  for p in bin/quillet-cli bin/tessaly-sim; do [ -x "$root/$p" ] || { echo "$p is not executable"; exit 1; }; done
fi
echo "$root holds the ${#expected[@]} files of the install, and nothing else."
