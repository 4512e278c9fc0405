#!/usr/bin/env bash
# End-to-end under Wine: Windows programs on the core (tessaly-probe.exe, quillet-cli.exe) talk
# to a real tessaly-sim through Wine's COM ports. Each simulator's pty becomes a COM port of a private Wine prefix
# (dosdevices/comN -> /dev/pts/M) and is listed in the prefix's SERIALCOMM key, as a USB
# adapter would be on Windows.
#   wine-e2e.sh TESSALY_SIM PROBE_EXE [QUILLET_CLI_EXE | WINDOWS_ZIP VERSION]
# Given the Windows zip, the cases run the quillet-cli.exe unpacked from it, as a user would.
# One line per case; the exit code is 0 when every case passed.
set -uo pipefail
sim_bin=$1
probe=$2
cli=${3:-}
version=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
run="$here/wine-run.sh"
export WINEPREFIX=${WINEPREFIX:?the Wine prefix to use}
export WINEDEBUG=-all
wineserver=$(command -v wineserver64 || command -v wineserver || echo /usr/lib/wine/wineserver64)

work=$(mktemp -d /tmp/quillet-wine-e2e-XXXXXX)
sims=()
own_server=0
cleanup() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  [ "$own_server" = 1 ] && "$here/wine-server.sh" stop
  rm -rf "$work"
}
trap cleanup EXIT

# A wineserver that stays for the whole run: the HARDWARE key lives only as long as the
# server does. Under ctest one is already up (tests/win32/wine-server.sh start).
if "$wineserver" -p >/dev/null 2>&1; then
  own_server=1
  "$wineserver" -k >/dev/null 2>&1
  "$here/wine-server.sh" start
fi

# start_sim COMn [tessaly-sim options...]: serves a simulator as COMn.
start_sim() {
  local com=$1
  shift
  local out="$work/$com.out"
  XDG_RUNTIME_DIR=$work "$sim_bin" --name "$com" "$@" >"$out" 2>&1 &
  sims+=($!)
  for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.05; done
  local pts
  pts=$(readlink -f "$(head -1 "$out")")
  [ -c "$pts" ] || { echo "wine-e2e: tessaly-sim did not start: $(cat "$out")"; exit 1; }
  ln -sfn "$pts" "$WINEPREFIX/dosdevices/${com,,}"
  "$run" reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v "\\Device\\Quillet$com" /t REG_SZ /d "$com" /f \
    >/dev/null 2>&1 </dev/null
}

failures=0
# check NAME EXPECTED ACTUAL
check() {
  if [ "$2" == "$3" ]; then
    echo "wine-e2e: $1 ... ok"
  else
    echo "wine-e2e: $1 ... FAILED"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}
# on EXE ARGS...: the program's output without Windows line ends, and its exit code at the end.
on() {
  local out rc
  out=$("$run" "$@" 2>&1 </dev/null)
  rc=$?
  printf '%s\nexit %d' "${out//$'\r'/}" "$rc"
}
probe() { on "$probe" "$@"; }
qcli() { on "$cli" "$@"; }
# timed NAME COMMAND...: runs it in the background, recording " waited" when it took at least
# the 5000 ms read (a silent device), for `finish NAME` to show.
timed() {
  local name=$1
  shift
  (
    start=$(date +%s%N)
    "$@"
    elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
    [ "$elapsed_ms" -ge 5000 ] && echo " waited" || echo " after ${elapsed_ms} ms"
  ) >"$work/$name" &
  echo $! >"$work/$name.pid"
}
# Called inside $(...), a subshell that cannot wait for the script's own jobs: poll instead.
finish() {
  local pid
  pid=$(cat "$work/$1.pid")
  while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  cat "$work/$1"
}

start_sim COM33
start_sim COM34 --silent-after-ready

# The silent cases wait out the 5000 ms read: they run beside the others.
timed silent-probe probe info COM34
ports=$(probe ports)
check "ports lists the simulators' COM ports" "yes yes" \
  "$(grep -qx COM33 <<<"$ports" && echo yes) $(grep -qx COM34 <<<"$ports" && echo yes)"

check "info connects" "Connecting...
Connected.

SW Version: eee 2.0
Device Serial Number: 305419896


Disconnected.

exit 0" "$(probe info COM33)"

# Files go to the programs as Windows paths: Wine shows the root as drive Z:.
winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

head -c 131072 /dev/urandom >"$work/chip-in.bin"
written=$(probe chip-write COM33 24c1024 "$(winpath "$work/chip-in.bin")")
check "chip write of a 24c1024 verifies" "Writed. Verified. exit 0" \
  "$(grep -x Writed. <<<"$written") $(grep -x Verified. <<<"$written") $(tail -1 <<<"$written")"
read_back=$(probe chip-read COM33 24c1024 "$(winpath "$work/chip-out.bin")")
check "chip read of the 24c1024 gives the written file" "exit 0 same" \
  "$(tail -1 <<<"$read_back") $(cmp -s "$work/chip-in.bin" "$work/chip-out.bin" && echo same)"

head -c 2048 /dev/urandom >"$work/emu-in.bin"
check "emu upload" "exit 0" "$(probe emu-upload COM33 "$(winpath "$work/emu-in.bin")" | tail -1)"
downloaded=$(probe emu-download COM33 "$(winpath "$work/emu-out.bin")" | tail -1)
check "emu download gives the uploaded image" "exit 0 same" \
  "$downloaded $(cmp -s "$work/emu-in.bin" "$work/emu-out.bin" && echo same)"

# Closing the window under a read: the read (limited to ten minutes) ends when interrupted.
check "an interrupt wakes a waiting read" "Woken with 0 bytes; later read 0 bytes.
exit 0" "$(probe abort COM33)"

# A listed port whose device cannot be opened (Wine does not keep other programs out of a
# COM port as the Windows serial driver does, so a port gone from under its name stands in
# for a busy one here).
ln -sfn /dev/quillet-no-such-port "$WINEPREFIX/dosdevices/com35"
check "a port that does not open gives the open error" "Connecting...
Error: 100

exit 1" "$(probe info COM35)"

check "the first port still connects afterwards" "exit 0" "$(probe info COM33 | tail -1)"

check "a silent simulator gives Error: 2 after the 5000 ms read" "Connecting...
Error: 2

exit 1 waited" "$(finish silent-probe)"

if [[ $cli == *.zip ]]; then
  zip=$cli
  mkdir "$work/unzipped"
  (cd "$work/unzipped" && cmake -E tar xf "$zip")
  files=$(cd "$work/unzipped" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  top=quillet-$version-windows-x64
  if grep -qx "$top/quillet.exe" <<<"$files"; then
    # Built with the Qt kit: the window and what it needs to run without Qt installed.
    check "the zip holds the window, its Qt and MinGW DLLs, quillet-cli.exe and README.txt" "$top/Qt6Core.dll
$top/Qt6Gui.dll
$top/Qt6Widgets.dll
$top/README.txt
$top/libgcc_s_seh-1.dll
$top/libstdc++-6.dll
$top/libwinpthread-1.dll
$top/platforms/qoffscreen.dll
$top/platforms/qwindows.dll
$top/quillet-cli.exe
$top/quillet.exe
$top/styles/qwindowsvistastyle.dll" "$files"
  else
    check "the zip holds quillet-cli.exe and README.txt in one folder" "$top/README.txt
$top/quillet-cli.exe" "$files"
  fi
  cli=$(echo "$work"/unzipped/*/quillet-cli.exe)
  check "the unpacked quillet-cli.exe --version" "quillet-cli $version
exit 0" "$(qcli --version)"
fi

if [ -n "$cli" ]; then
  timed silent-cli qcli -p COM34 info
  ports=$(qcli ports)
  check "quillet-cli ports lists the COM ports" "yes yes" \
    "$(grep -q COM33 <<<"$ports" && echo yes) $(grep -q COM34 <<<"$ports" && echo yes)"
  info=$(qcli -p COM33 info)
  check "quillet-cli info connects" "yes exit 0" "$(grep -q 'eee 2.0' <<<"$info" && echo yes) $(tail -1 <<<"$info")"

  head -c 131072 /dev/urandom >"$work/cli-chip-in.bin"
  check "quillet-cli chip write of a 24c1024 with verify" "exit 0" \
    "$(qcli -p COM33 chip write -m 24c1024 "$(winpath "$work/cli-chip-in.bin")" | tail -1)"
  check "quillet-cli chip read gives the written file" "exit 0 same" \
    "$(qcli -p COM33 chip read -m 24c1024 -o "$(winpath "$work/cli-chip-out.bin")" | tail -1) $(
      cmp -s "$work/cli-chip-in.bin" "$work/cli-chip-out.bin" && echo same)"

  # Names in other scripts reach the files unchanged (the .exe runs with UTF-8 as its code page).
  head -c 2048 /dev/urandom >"$work/slika ulaz-čšž.bin"
  check "quillet-cli emu upload" "exit 0" "$(qcli -p COM33 emu upload "$(winpath "$work/slika ulaz-čšž.bin")" | tail -1)"
  check "quillet-cli emu download gives the uploaded image" "exit 0 same" \
    "$(qcli -p COM33 emu download -o "$(winpath "$work/slika izlaz-Ωß.bin")" | tail -1) $(
      cmp -s "$work/slika ulaz-čšž.bin" "$work/slika izlaz-Ωß.bin" && echo same)"

  opened=$(QUILLET_TRACE=1 qcli -p COM35 info)
  check "quillet-cli: a port that does not open is the open error (exit 3)" "yes exit 3" \
    "$(grep -q 'Error: 100' <<<"$opened" && echo yes) $(tail -1 <<<"$opened")"
  # The system's reason reaches the user and the trace, as on Linux.
  reason=$(sed -n 's/^Cannot open COM35: \(.*\)\.$/\1/p' <<<"$opened")
  check "quillet-cli: the open error's reason is the system's, also in the trace" "yes yes" \
    "$([ -n "$reason" ] && echo yes) $(grep -qF "open \\\\.\\COM35 failed: $reason" <<<"$opened" && echo yes)"
  silent=$(finish silent-cli)
  check "quillet-cli: a silent simulator is Error: 2 after the 5000 ms read (exit 4)" "yes exit 4 waited" \
    "$(grep -q 'Error: 2' <<<"$silent" && echo yes) $(tail -1 <<<"$silent")"
fi

[ "$failures" -eq 0 ] && echo "wine-e2e: all cases passed" || echo "wine-e2e: $failures case(s) failed"
exit $((failures > 0))
