#!/usr/bin/env bash
# The Windows installer under Wine, as a user would run it, in a fresh prefix of its own: a
# silent install into a chosen folder, both programs from there, the Start-menu entries and the
# Add/Remove Programs entry with the version; then the silent uninstall, after which none of
# them is left.
#   wine-installer.sh INSTALLER_EXE VERSION [--no-window]
# One line per check; the exit code is 0 when every check passed.
set -uo pipefail
installer=$1
version=$2
window=1
[ "${3:-}" = --no-window ] && window=0
here=$(cd "$(dirname "$0")" && pwd)
run="$here/wine-run.sh"
wineserver=$(command -v wineserver64 || command -v wineserver || echo /usr/lib/wine/wineserver64)
WINEPREFIX=$(mktemp -d /tmp/quillet-wine-installer-XXXXXX)
export WINEPREFIX
export WINEDEBUG=-all
cleanup() {
  "$wineserver" -k >/dev/null 2>&1
  rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
}
trap cleanup EXIT

failed=0
check() {
  local what=$1
  shift
  if "$@"; then echo "wine-installer: ok   $what"; else echo "wine-installer: FAIL $what"; failed=1; fi
}
has() { grep -q -- "$2" <<<"$1"; }
says() { [ "$1" = "$2" ]; }
# Every program here returns before what it started has ended (the uninstaller copies itself
# and runs the copy): wait until the prefix is idle.
settle() { "$wineserver" -w; }

# No blank in it: NSIS takes /D= unquoted, and Wine would quote an argument with a blank.
folder='C:\QuilletTest\Quillet'
unix_folder="$WINEPREFIX/drive_c/QuilletTest/Quillet"
uninstall_keys=('HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillet'
                'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillet')
entry() {
  local k
  for k in "${uninstall_keys[@]}"; do "$run" reg query "$k" 2>/dev/null | tr -d '\r' && return 0; done
  return 1
}
no_entry() { ! entry >/dev/null; }
path_untouched() {
  ! { "$run" reg query 'HKCU\Environment' /v PATH
      "$run" reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' /v PATH; } 2>/dev/null |
    grep -qi quillet
}
start_menu_links() { find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name '*.lnk' 2>/dev/null | grep -i quillet; }

"$run" cmd /c exit >/dev/null 2>&1 </dev/null  # the prefix
settle
"$run" "$installer" /S "/D=$folder" </dev/null
settle
check "the silent install put quillet-cli.exe in bin\\" test -f "$unix_folder/bin/quillet-cli.exe"
out=$("$run" "$unix_folder/bin/quillet-cli.exe" --version 2>&1 </dev/null | tr -d '\r')
check "the installed quillet-cli.exe --version says quillet-cli $version ($out)" says "$out" "quillet-cli $version"
links=$(start_menu_links)
check "a Start-menu entry for the uninstaller" has "$links" 'Uninstall.lnk'
check "a Start-menu entry for the README" has "$links" 'Quillet README.lnk'
if [ "$window" = 1 ]; then
  # What quillet.exe prints does not come out from under Wine (a program without a console),
  # so its exit codes tell: 0 for --version, 1 for an option it does not know, each from Qt's
  # parser, which runs only when the DLLs beside it load (53 when one is missing).
  "$run" "$unix_folder/bin/quillet.exe" --version </dev/null >/dev/null 2>&1
  rc=$?
  check "the installed quillet.exe --version exits 0 ($rc)" test "$rc" = 0
  "$run" "$unix_folder/bin/quillet.exe" --no-such-option </dev/null >/dev/null 2>&1
  rc=$?
  check "the installed quillet.exe refuses an unknown option with 1 ($rc)" test "$rc" = 1
  check "a Start-menu entry for the window" has "$links" 'Quillet.lnk'
fi
reg=$(entry)
check "the Add/Remove Programs entry names Quillet $version" has "$reg" "DisplayName.*Quillet $version"
check "the Add/Remove Programs entry has the version" has "$reg" "DisplayVersion.*REG_SZ.*$version"
check "the PATH is left alone when nobody asked" path_untouched

"$run" "$unix_folder/Uninstall.exe" /S </dev/null
settle
check "the uninstaller removed the folder" test ! -e "$unix_folder"
check "the uninstaller removed the Add/Remove Programs entry" no_entry
check "the uninstaller removed the Start-menu entries" test -z "$(start_menu_links)"
exit $failed
