#!/usr/bin/env bash
# Every test: set-up, the builds, the native suite (sanitizers), the Windows suites
# (in-process tests and end-to-end tests) under Wine on a virtual display, then each fuzz
# target over its corpus and past failures and then fuzzing for a minute each (MV_FUZZ_SECONDS).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
"$root/scripts/build.sh" all
echo "== native tests"
ctest --test-dir "$root/build/native" --output-on-failure --no-tests=error
echo "== Windows tests under Wine"
"$root/scripts/with-display" ctest --test-dir "$root/build/win" --output-on-failure --no-tests=error
echo "== fuzz targets (corpus, regressions, short runs)"
ctest --test-dir "$root/build/fuzz" -R '^fuzz_' --output-on-failure --no-tests=error
