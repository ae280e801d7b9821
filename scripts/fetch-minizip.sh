#!/usr/bin/env bash
# Fetches Debian's minizip source package into the given folder (inside the build tree),
# without touching the machine's apt configuration. Does nothing when it is already there.
set -euo pipefail
dest=$(realpath -m "$1")
want="1.1-8+deb12u1"
[ -f "$dest/src/unzip.c" ] && exit 0
work="$dest.apt"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$dest"
cat > "$work/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
LIST
opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
      -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o "Debug::NoLocking=1")
apt-get "${opts[@]}" update -qq
cd "$work"
apt-get "${opts[@]}" source -qq "minizip=$want" >/dev/null 2>&1 || apt-get "${opts[@]}" source -qq minizip
src=$(find "$work" -maxdepth 1 -type d -name 'minizip-*' | head -n 1)
[ -n "$src" ] || { echo "minizip source not found" >&2; exit 1; }
rm -rf "$dest/src"
mv "$src" "$dest/src"
[ -f "$dest/src/unzip.c" ] || { echo "minizip source has no unzip.c" >&2; exit 1; }
