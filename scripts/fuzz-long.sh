#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (clang-14, ASan + UBSan) in build-fuzz and runs
# each in turn, starting from its seed corpus, and prints how many inputs each one ran.
#   scripts/fuzz-long.sh [SECONDS]     each target for SECONDS (default 600), corpus kept in
#                                      build-fuzz/corpus/<target>
#   scripts/fuzz-long.sh --smoke       each target for 20000 inputs plus the seeds (CI)
#   scripts/fuzz-long.sh --build       only build them (CI builds them while other tests run)
#   FUZZ_TARGETS="connect upload" ...  only these targets
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
limit=(-max_total_time="${1:-600}")
if [ "${1:-}" = "--smoke" ]; then limit=(-runs=20000); fi
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLET_FUZZ=ON -DQUILLET_GUI=OFF -DQUILLET_BENCH=OFF "${launcher[@]}" >/dev/null
targets=${FUZZ_TARGETS:-$(ls tests/fuzz/*_fuzz.cpp | sed 's|.*/||; s|_fuzz\.cpp$||')}
cmake --build build-fuzz --target $(for t in $targets; do echo "fuzz_$t"; done)
if [ "${1:-}" = "--build" ]; then exit 0; fi
for t in $targets; do
  corpus=build-fuzz/corpus/$t
  mkdir -p "$corpus" "build-fuzz/crashes/$t"
  log=build-fuzz/fuzz-$t.log
  # A hang is a failure too: no input may keep an operation going for 10 s.
  if ! build-fuzz/tests/fuzz/fuzz_$t "${limit[@]}" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/crashes/$t/" "$corpus" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "fuzz_$t failed; the input is in build-fuzz/crashes/$t/" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  secs=$(sed -n 's/.*Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
  echo "fuzz_$t: $runs inputs in ${secs:-?} s"
done
