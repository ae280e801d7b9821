#!/usr/bin/env bash
# Builds both trees: build/native (Linux, sanitizers) and build/win (MinGW-w64, Windows).
# Usage: scripts/build.sh [native|win|all] [ninja targets...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
which=${1:-all}
shift || true
if [ "$which" = native ] || [ "$which" = all ]; then
  cmake -S "$root" -B "$root/build/native" -G Ninja >/dev/null
  cmake --build "$root/build/native" ${@:+--target "$@"}
fi
if [ "$which" = win ] || [ "$which" = all ]; then
  cmake -S "$root" -B "$root/build/win" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
  cmake --build "$root/build/win" ${@:+--target "$@"}
fi
