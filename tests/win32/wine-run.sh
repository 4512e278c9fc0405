#!/usr/bin/env bash
# Runs a Windows program under Wine in a private prefix ($WINEPREFIX, default
# build-mingw/wineprefix), setting the prefix up on first use. ctest runs the Windows tests
# through this script.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/../../build-mingw/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
# QUILLET_WINE_DLL_DIRS: Linux folders (a:b) of DLLs the program loads, such as a Qt kit's bin.
if [ -n "${QUILLET_WINE_DLL_DIRS:-}" ]; then
  IFS=: read -ra dirs <<<"$QUILLET_WINE_DLL_DIRS"
  for d in "${dirs[@]}"; do WINEPATH="${WINEPATH:+$WINEPATH;}Z:${d//\//\\}"; done
  export WINEPATH
fi
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    start=$(date +%s.%N)
    "$wine" wineboot --init >/dev/null 2>&1
    wineserver=$(command -v wineserver64 || command -v wineserver || echo /usr/lib/wine/wineserver64)
    "$wineserver" -w
    awk -v s="$start" -v e="$(date +%s.%N)" -v p="$WINEPREFIX" \
      'BEGIN { printf "wine-run: prefix %s set up in %.1f s\n", p, e - s }' >&2
  fi
) 9>"$WINEPREFIX.lock"
exec "$wine" "$@"
