#!/usr/bin/env bash
# Builds Quillet and opens its window. When no USB serial device is attached (or when
# QUILLET_SIM=1), a simulated Tessaly (tessaly-sim) runs beside it on a pseudo-terminal and the
# window opens with its port selected: click "Connect SPY". Arguments go to tessaly-sim.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-debian.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLET_BENCH=OFF >/dev/null
cmake --build build-release --target quillet quillet-cli tessaly-sim
usb=$(ls /dev/ttyUSB* /dev/ttyACM* 2>/dev/null || true)
window_args=()
if [ -z "$usb" ] || [ "${QUILLET_SIM:-}" = 1 ]; then
  announced=$(mktemp)
  build-release/sim/tessaly-sim "$@" >"$announced" &
  sim=$!
  trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true; rm -f "$announced"' EXIT
  # The simulator prints its port once it is ready; the window opens with that port selected.
  for _ in $(seq 50); do
    [ -s "$announced" ] && break
    kill -0 $sim 2>/dev/null || break
    sleep 0.1
  done
  port=$(head -n 1 "$announced")
  if [ -n "$port" ]; then window_args=(--port "$port"); else echo "tessaly-sim announced no port." >&2; fi
else
  echo "USB serial devices attached ($(echo $usb)): no simulator started (QUILLET_SIM=1 starts one)." >&2
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running the window under Xvfb." >&2
  xvfb-run -a -s "-screen 0 1024x768x24" build-release/app/quillet "${window_args[@]}"
else
  build-release/app/quillet "${window_args[@]}"
fi
