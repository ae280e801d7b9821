#!/usr/bin/env bash
# Every benchmark: builds both trees with the benchmarks, then prints the figures.
# Figures only; nothing here passes or fails on speed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
# An optimised tree without sanitizers, so the figures are the program's own.
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMV_SANITIZE=OFF \
      -DMV_BENCH=ON >/dev/null
cmake --build "$root/build/bench"
"$root/scripts/build.sh" win
export MV_NATIVE_BUILD_DIR="$root/build/bench"
for b in "$root"/build/bench/benchmarks/*/*_bench "$root"/build/bench/benchmarks/*_bench; do
  [ -x "$b" ] && "$b"
done
export MV_BUILD_DIR="$root/build/win"
export MV_NATIVE_MVTOOL="$root/build/bench/tools/mvtool"
"$root/scripts/with-display" bash -c '
  python3 "$1/benchmarks/program_bench.py" "${@:2}"
  python3 "$1/benchmarks/slow_target_bench.py"
  python3 "$1/benchmarks/list_refresh_bench.py"
  python3 "$1/benchmarks/delivery_bench.py"
  python3 "$1/benchmarks/search_bench.py"
  "$1/scripts/wine-run" "$MV_BUILD_DIR/tests/mv_win_tests.exe" --gtest_also_run_disabled_tests \
    --gtest_filter="*.DISABLED_Benchmark*"
' _ "$root" "$@"
# Memory against the floor wants a fresh prefix with nothing else running, on a display of
# its own. MV_BENCH_BEFORE=<an older Morvane.exe> adds its figures beside.
footprint_prefix=$(mktemp -d)
WINEPREFIX="$footprint_prefix/prefix" MV_PREFIX_TEMPLATE="$root/build/win/wineprefix-template" \
  "$root/scripts/with-display" python3 "$root/benchmarks/footprint_bench.py"
rm -rf "$footprint_prefix"
