#!/usr/bin/env bash
# Builds Morvane.exe and starts it under Wine. With a display it runs there until quit; with
# none it starts a virtual one, takes a screenshot of the running program and prints its path.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
"$root/scripts/build.sh" win Morvane mvtool
exe="$root/build/win/app/Morvane.exe"
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$root/scripts/wine-run" "$exe"
fi
shot="$root/build/screenshot.png"
"$root/scripts/with-display" bash -c '
  wine "$1" & pid=$!
  for _ in $(seq 1 300); do
    xdotool search --onlyvisible --class morvane.exe >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 1
  import -window root "$2"
  kill $pid 2>/dev/null || true
' _ "$exe" "$shot"
echo "screenshot: $shot"
