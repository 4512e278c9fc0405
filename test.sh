#!/usr/bin/env bash
# Builds Quillet with its tests and runs them all (the window's tests on the offscreen platform).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-debian.sh
build=${QUILLET_BUILD:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${QUILLET_BUILD_TYPE:-Debug} ${QUILLET_CMAKE_ARGS:-} >/dev/null
cmake --build "$build"
# Most tests spend their time waiting on a simulated device's pauses, not on the CPU, so twice as
# many run at once as there are cores.
jobs=${QUILLET_CTEST_JOBS:-$(($(nproc) * 2))}
cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" ${QUILLET_CTEST_ARGS:-}
