#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12, as root.
# Idempotent: when every package and locale is present it returns in seconds.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev make pkg-config dpkg-dev python3
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev
  wine wine64 xvfb xauth xdotool imagemagick x11-utils fonts-wqy-microhei
  googletest zlib1g-dev libminizip-dev libbenchmark-dev libsqlite3-dev
  locales unzip zip strace
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Wine takes its ANSI code page from the locale, so both must really exist.
need_locales=()
locale -a 2>/dev/null | grep -qi '^zh_CN.utf-\?8$' || need_locales+=(zh_CN)
locale -a 2>/dev/null | grep -qi '^en_US.utf-\?8$' || need_locales+=(en_US)
for l in "${need_locales[@]}"; do
  localedef -i "$l" -f UTF-8 "$l.UTF-8" || true
done
echo "setup: ok"
