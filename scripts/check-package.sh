#!/usr/bin/env bash
# The release archive's full check, run before a release: scripts/package.sh in its usual
# tree and again in a fresh tree at another path must give byte-identical archives, and the
# archive's own programs must pass the release end-to-end test under Wine. The second
# optimised build costs minutes, so scripts/test.sh does only the first build and the test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/package.sh" | tee "$root/build/package.log"
zip=$(tail -n 1 "$root/build/package.log")
other=$(mktemp -d /tmp/mv-package.XXXXXX)
trap 'rm -rf "$other"' EXIT
MV_RELEASE_BUILD_DIR="$other/elsewhere/build" MV_DIST_DIR="$other/dist" \
  bash "$root/scripts/package.sh"
if cmp "$zip" "$other/dist/$(basename "$zip")"; then
  echo "check-package: the two builds gave the same bytes"
else
  echo "check-package: the archives differ" >&2
  exit 1
fi
"$root/scripts/build.sh" win mv_win_tests
MV_RELEASE_ZIP="$zip" "$root/scripts/with-display" \
  ctest --test-dir "$root/build/win" -R '^e2e_test_release$' --output-on-failure
