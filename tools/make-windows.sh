#!/usr/bin/env bash
# Usage: tools/make-windows.sh [OUTPUT]
#
# Builds the viewer for 64-bit Windows with Debian's mingw-w64 cross compiler
# and packs it for Windows users, in OUTPUT (build-windows/ in the repository
# by default):
#   OUTPUT/sdl/       SDL 2 for Windows, built from Debian's own libsdl2
#                     source of the version the Linux build uses, stripped;
#                     built again only when that version changes
#   OUTPUT/build/     the viewer's release build
#   OUTPUT/packages/  earth-VERSION-windows-x86_64.zip, one folder with the
#                     viewer, SDL2.dll, the texture and the texts, and
#                     earth-VERSION-windows-x86_64-setup.exe, its installer
# Two runs on one commit give the same packages byte for byte: the zip's
# entries carry the time of debian/changelog's latest entry
# (SOURCE_DATE_EPOCH), the installer holds no file times, and no program or
# DLL holds its link time.
set -euo pipefail
out=${1:-$(dirname "${BASH_SOURCE[0]}")/../build-windows}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

# The cross compiler, CMake, the source package's unpacker (dpkg-dev) and the
# installer's compiler; libsdl2-dev says which SDL version the Linux build has.
# python3 writes the zip.
ensure_packages cmake make libsdl2-dev dpkg-dev g++-mingw-w64-x86-64-posix \
    gcc-mingw-w64-x86-64-posix nsis python3
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -S Timestamp)
export SOURCE_DATE_EPOCH

sdl=$out/sdl
ensure_sdl "$sdl" "$PWD/dist/windows/mingw64.cmake" Windows

# ---------------------------------------------------------------------------
# The viewer and its packages.

cmake --preset windows-release -B "$out/build" -DEARTH_WINDOWS_PREFIX="$sdl"
cmake --build "$out/build" -j"$jobs"
rm -rf "$out/packages" "$out/zip"
cpack --config "$out/build/CPackConfig.cmake" -B "$out/packages"
rm -rf "$out/packages/_CPack_Packages"
folder=earth-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/build/CMakeCache.txt")-windows-x86_64
cmake --install "$out/build" --component runtime --strip --prefix "$out/zip/$folder" >/dev/null
python3 tools/lib/write-zip.py "$out/zip/$folder" "$out/packages/$folder.zip"

echo "The packages:"
ls "$out"/packages/*
