#!/usr/bin/env bash
# Builds Quillet and opens its window. When no USB serial device is attached (or when
# QUILLET_SIM=1), a simulated Tessaly (tessaly-sim) runs beside it on a pseudo-terminal: pick
# its port in the list and click "Connect SPY". Arguments go to tessaly-sim.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-debian.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLET_BENCH=OFF >/dev/null
cmake --build build-release --target quillet tessaly-sim
usb=$(ls /dev/ttyUSB* /dev/ttyACM* 2>/dev/null || true)
if [ -z "$usb" ] || [ "${QUILLET_SIM:-}" = 1 ]; then
  build-release/sim/tessaly-sim "$@" &
  sim=$!
  trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
else
  echo "USB serial devices attached ($(echo $usb)): no simulator started (QUILLET_SIM=1 starts one)." >&2
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running the window under Xvfb." >&2
  xvfb-run -a -s "-screen 0 1024x768x24" build-release/app/quillet
else
  build-release/app/quillet
fi
