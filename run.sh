#!/usr/bin/env bash
# Builds Quillet and opens its window, with a simulated Tessaly (tessaly-sim) on a
# pseudo-terminal beside it: pick its port in the list and click "Connect SPY".
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-debian.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLET_BENCH=OFF >/dev/null
cmake --build build-release --target quillet tessaly-sim
build-release/sim/tessaly-sim "$@" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running the window under Xvfb." >&2
  xvfb-run -a -s "-screen 0 1024x768x24" build-release/app/quillet
else
  build-release/app/quillet
fi
