#!/usr/bin/env bash
# Keeps one wineserver up for a whole test run in $WINEPREFIX (start), and ends it (stop).
# Each Wine program then starts in about a second instead of bringing the prefix's services
# up again, and the volatile HARDWARE key (SERIALCOMM) lasts from one program to the next.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
: "${WINEPREFIX:?the Wine prefix to use}"
wineserver=$(command -v wineserver64 || command -v wineserver || echo /usr/lib/wine/wineserver64)
case ${1:-} in
  start)
    "$here/wine-run.sh" cmd /c exit >/dev/null </dev/null  # sets the prefix up if needed (timed)
    "$wineserver" -k >/dev/null 2>&1 || true  # the server of that run, or one left behind
    "$wineserver" -p >/dev/null 2>&1
    "$here/wine-run.sh" cmd /c exit >/dev/null 2>&1 </dev/null  # the services come up once
    ;;
  stop) "$wineserver" -k >/dev/null 2>&1 || true ;;
  *) echo "usage: wine-server.sh start|stop" >&2; exit 2 ;;
esac
