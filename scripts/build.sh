#!/usr/bin/env bash
# Builds the trees: build/native (Linux, sanitizers), build/win (MinGW-w64, Windows) and
# build/fuzz (clang, the libFuzzer targets only).
# Usage: scripts/build.sh [native|win|fuzz|all] [ninja targets...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
which=${1:-all}
shift || true
if [ "$which" = native ] || [ "$which" = all ]; then
  # The benchmarks are built here too (not run), so that a change of an interface they use
  # cannot leave `benchmarks/run.sh` broken unnoticed.
  cmake -S "$root" -B "$root/build/native" -G Ninja -DMV_BENCH=ON >/dev/null
  cmake --build "$root/build/native" ${@:+--target "$@"}
fi
if [ "$which" = win ] || [ "$which" = all ]; then
  cmake -S "$root" -B "$root/build/win" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
  cmake --build "$root/build/win" ${@:+--target "$@"}
fi
if [ "$which" = fuzz ] || [ "$which" = all ]; then
  # Each fuzz target fuzzes this long in the test suite (MV_FUZZ_SECONDS=... to change it).
  cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_C_COMPILER=clang -DMV_FUZZ=ON -DMV_SANITIZE=OFF \
        -DMV_FUZZ_SECONDS="${MV_FUZZ_SECONDS:-50}" >/dev/null
  if [ "$which" = fuzz ] && [ $# -gt 0 ]; then targets=("$@"); else targets=(fuzzers); fi
  cmake --build "$root/build/fuzz" --target "${targets[@]}"
fi
