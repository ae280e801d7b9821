#!/usr/bin/env bash
# Builds the release archive dist/Morvane-<version>-win64.zip (Morvane.exe, mvtool.exe and the
# user guide) and its SHA-256 file beside it. The same commit gives the same bytes: the
# programs come from an optimised tree of their own with no build paths and no link time
# inside them, and the archive holds its entries sorted, all dated at the commit's time
# (SOURCE_DATE_EPOCH when set).
# MV_RELEASE_BUILD_DIR and MV_DIST_DIR choose other folders (the reproducibility check
# builds in two places).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${MV_RELEASE_BUILD_DIR:-$root/build/release}")
dist=$(realpath -m "${MV_DIST_DIR:-$root/dist}")
bash "$root/scripts/setup.sh" >/dev/null

# Debug information would carry the source and build folders, so prefixes are mapped to
# fixed names; the optimisation is the one every test build uses.
maps="-ffile-prefix-map=$root=/morvane -ffile-prefix-map=$build=/build"
mkdir -p "$build/deps"
if [ ! -f "$build/deps/minizip/src/unzip.c" ] && [ -f "$root/build/win/deps/minizip/src/unzip.c" ]; then
  # The source package the Windows test tree already fetched: no second download.
  cp -r "$root/build/win/deps/minizip" "$build/deps/"
fi
cmake -S "$root" -B "$build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG $maps" \
      -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG $maps" \
      -DCMAKE_EXE_LINKER_FLAGS_RELEASE="-s" >/dev/null
cmake --build "$build" --target Morvane mvtool
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package: no project version in $build" >&2; exit 1; }

epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)}
name="Morvane-$version-win64.zip"
mkdir -p "$dist"
python3 - "$dist/$name" "$epoch" "$version" \
    "$build/app/Morvane.exe" "$build/tools/mvtool.exe" "$root/docs/guide.txt" <<'PY'
import sys
import time
import zipfile

out, epoch, version, morvane, mvtool, guide = sys.argv[1:]
# Notepad on every Windows version reads UTF-8 with a byte order mark and CR LF lines.
with open(guide, encoding="utf-8") as f:
    guide_text = f.read().replace("@VERSION@", version)


def read(path):
    with open(path, "rb") as f:
        return f.read()


entries = {
    "Guide.txt": b"\xef\xbb\xbf" + guide_text.replace("\n", "\r\n").encode("utf-8"),
    "Morvane.exe": read(morvane),
    "mvtool.exe": read(mvtool),
}
# DOS times hold no zone and no year before 1980; the commit's UTC time, even seconds.
stamp = time.gmtime(max(int(epoch), 315532800))[:6]
with zipfile.ZipFile(out + ".part", "w") as z:
    for name in sorted(entries):
        info = zipfile.ZipInfo(name, date_time=stamp)
        info.create_system = 0  # MS-DOS: plain attributes, no Unix modes
        info.external_attr = 0x20  # FILE_ATTRIBUTE_ARCHIVE
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, entries[name], compresslevel=9)
PY
mv "$dist/$name.part" "$dist/$name"
(cd "$dist" && sha256sum "$name" > "$name.sha256")
cat "$dist/$name.sha256"
# Last line: the archive's path, for the scripts that go on to test it.
echo "$dist/$name"
