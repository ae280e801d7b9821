#!/usr/bin/env bash
# Every benchmark: builds both trees with the benchmarks, then prints the figures.
# Figures only; nothing here passes or fails on speed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/native" -G Ninja -DMV_BENCH=ON >/dev/null
cmake --build "$root/build/native"
"$root/scripts/build.sh" win
for b in "$root"/build/native/benchmarks/*/*_bench "$root"/build/native/benchmarks/*_bench; do
  [ -x "$b" ] && "$b"
done
export MV_BUILD_DIR="$root/build/win"
"$root/scripts/with-display" python3 "$root/benchmarks/program_bench.py" "$@"
