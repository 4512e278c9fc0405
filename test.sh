#!/usr/bin/env bash
# Builds Quillet with its tests and runs them all (the window's tests on the offscreen platform).
# QUILLET_STEPS=build only builds, QUILLET_STEPS=test only runs the tests of a tree built before.
set -euo pipefail
cd "$(dirname "$0")"
steps=${QUILLET_STEPS:-all}
build=${QUILLET_BUILD:-build}
if [ "$steps" != test ]; then
  scripts/setup-debian.sh
  # ccache on a machine that keeps its cache (its folder exists); a fresh machine compiles
  # without it, as a cold cache only adds its own work. QUILLET_CCACHE=1 or 0 decides.
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=)
  cache_dir=${CCACHE_DIR:-$(ccache -k cache_dir 2>/dev/null || true)}
  if [ "${QUILLET_CCACHE:-$([ -n "$cache_dir" ] && [ -d "$cache_dir" ] && echo 1)}" = 1 ]; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${QUILLET_BUILD_TYPE:-Debug} "${launcher[@]}" ${QUILLET_CMAKE_ARGS:-} >/dev/null
  cmake --build "$build"
fi
[ "$steps" != build ] || exit 0
# Most tests spend their time waiting on a simulated device's pauses, not on the CPU, so twice as
# many run at once as there are cores.
jobs=${QUILLET_CTEST_JOBS:-$(($(nproc) * 2))}
cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" ${QUILLET_CTEST_ARGS:-}
