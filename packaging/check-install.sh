#!/usr/bin/env bash
# Checks an installed tree (a staging prefix, or the usr/ of the unpacked .deb) file by file:
# each file Quillet installs is there, and nothing else is (no tests, libraries or headers).
#   check-install.sh PREFIX_DIR [--no-gui]
set -euo pipefail
root=$1
expected=(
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
if [ "${2:-}" != --no-gui ]; then
  expected+=(
    bin/quillet
    share/man/man1/quillet.1.gz
    share/applications/test.korvale.quillet.desktop
    share/icons/hicolor/scalable/apps/test.korvale.quillet.svg
    share/metainfo/test.korvale.quillet.metainfo.xml
  )
fi
actual=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
missing=$(comm -23 <(echo "$wanted") <(echo "$actual"))
extra=$(comm -13 <(echo "$wanted") <(echo "$actual"))
[ -z "$missing" ] || echo "missing from $root:" $missing
[ -z "$extra" ] || echo "not expected in $root:" $extra
[ -z "$missing$extra" ] || exit 1
for p in bin/quillet-cli bin/tessaly-sim; do [ -x "$root/$p" ] || { echo "$p is not executable"; exit 1; }; done
echo "$root holds the ${#expected[@]} files of the install, and nothing else."
