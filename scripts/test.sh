#!/usr/bin/env bash
# Every test: set-up, the builds, the native suite (sanitizers), the release archive, the
# Windows suites (in-process tests and end-to-end tests, the archive's own programs among them)
# under Wine on a virtual display, then each fuzz target over its corpus and past failures and
# then fuzzing for a minute each (MV_FUZZ_SECONDS).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
"$root/scripts/build.sh" all
echo "== native tests"
ctest --test-dir "$root/build/native" --output-on-failure --no-tests=error
echo "== release archive (one optimised build; scripts/check-package.sh adds a second elsewhere)"
# (Its output is kept in a file, not teed to /dev/stderr: reopening that truncates a log file.)
bash "$root/scripts/package.sh" | tee "$root/build/package.log"
zip=$(tail -n 1 "$root/build/package.log")
echo "== Windows tests under Wine (the release archive's programs among them)"
# Each suite brings up its own display, Wine prefix and wineserver: two run side by side.
MV_RELEASE_ZIP="$zip" ctest --test-dir "$root/build/win" --output-on-failure --no-tests=error -j 2
echo "== fuzz targets (corpus, regressions, short runs)"
ctest --test-dir "$root/build/fuzz" -R '^fuzz_' --output-on-failure --no-tests=error
