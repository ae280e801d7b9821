#!/usr/bin/env bash
# Every test: set-up, the builds, the native suite (sanitizers), the release archive, the
# Windows suites (in-process tests and end-to-end tests, the archive's own programs among them)
# under Wine on a virtual display, then each fuzz target over its corpus and past failures and
# then fuzzing for 50 seconds each (MV_FUZZ_SECONDS), two side by side on the two cores.
# ctest counts a skipped test as passed: here any skip fails the command, unless MV_ALLOW_SKIP
# names what this machine lacks (README, "Testing"); the skips it allowed are then printed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# ctest DIR [options...]: ctest, then a failure for every test it did not run.
strict_ctest() {
  local dir=$1 log skipped
  shift
  log=$(mktemp)
  ctest --test-dir "$dir" "$@" | tee "$log"
  skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(Skipped\|Disabled\|Not Run\))$/\1/p' "$log")
  rm -f "$log"
  [ -n "$skipped" ] || return 0
  if [ -z "${MV_ALLOW_SKIP:-}" ]; then
    echo "== FAILED: tests skipped (MV_ALLOW_SKIP may allow named skips):" $skipped >&2
    return 1
  fi
  echo "== skipped, as MV_ALLOW_SKIP=$MV_ALLOW_SKIP allows:" $skipped
  grep -h -o 'allowed skip (MV_ALLOW_SKIP=[^)]*): .*' "$dir"/Testing/Temporary/LastTest*.log |
      sort -u || true
}
bash "$root/scripts/setup.sh"
"$root/scripts/build.sh" all
echo "== native tests"
strict_ctest "$root/build/native" --output-on-failure --no-tests=error
echo "== release archive (one optimised build; scripts/check-package.sh adds a second elsewhere)"
# (Its output is kept in a file, not teed to /dev/stderr: reopening that truncates a log file.)
bash "$root/scripts/package.sh" | tee "$root/build/package.log"
zip=$(tail -n 1 "$root/build/package.log")
echo "== Windows tests under Wine (the release archive's programs among them)"
# Each suite brings up its own display, Wine prefix and wineserver: two run side by side.
MV_RELEASE_ZIP="$zip" strict_ctest "$root/build/win" --output-on-failure --no-tests=error -j 2
echo "== fuzz targets (corpus, regressions, short runs)"
# The Wine suites are over: each core runs a fuzzer, so nine targets of 50 seconds take about
# what four of 60 seconds one after the other took.
strict_ctest "$root/build/fuzz" -R '^fuzz_' --output-on-failure --no-tests=error -j 2
