#!/usr/bin/env bash
# Usage: tools/make-windows.sh [OUTPUT]
#
# Builds the viewer for 64-bit Windows with Debian's mingw-w64 cross compiler
# and packs it for Windows users, in OUTPUT (build-windows/ in the repository
# by default):
#   OUTPUT/sdl/       SDL 2 for Windows, built from Debian's own libsdl2
#                     source of the version the Linux build uses; built again
#                     only when that version changes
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
toolchain=$PWD/cmake/toolchains/mingw64.cmake
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -S Timestamp)
export SOURCE_DATE_EPOCH

# ---------------------------------------------------------------------------
# SDL 2 for Windows.

# The toolchain's flags are part of what the build is: a change of them
# builds SDL again.
sdl_version=$(installed_version libsdl2-dev)
sdl_build="$sdl_version, toolchain $(sha256sum <"$toolchain" | cut -c1-16)"
sdl=$out/sdl
if [ "$(cat "$sdl.version" 2>/dev/null)" != "$sdl_build" ]; then
    rm -rf "$out/sdl-source"
    fetch_sdl_source "$out/sdl-source" "$sdl_version"
    source_dir=$sdl_source_dir

    echo "Building SDL $sdl_version for Windows"
    rm -rf "$sdl" "$sdl.version"
    cmake -S "$source_dir" -B "$out/sdl-source/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$sdl" >"$out/sdl-source/configure.log"
    cmake --build "$out/sdl-source/build" -j"$jobs" >"$out/sdl-source/build.log"
    cmake --install "$out/sdl-source/build" >"$out/sdl-source/install.log"
    echo "$sdl_build" >"$sdl.version"
fi

# ---------------------------------------------------------------------------
# The viewer and its packages.

build "$out/build" --preset windows-release -DEARTH_WINDOWS_PREFIX="$sdl"
rm -rf "$out/packages" "$out/zip"
cpack --config "$out/build/CPackConfig.cmake" -B "$out/packages"
rm -rf "$out/packages/_CPack_Packages"
folder=earth-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/build/CMakeCache.txt")-windows-x86_64
cmake --install "$out/build" --component runtime --strip --prefix "$out/zip/$folder" >/dev/null
python3 tools/lib/write-zip.py "$out/zip/$folder" "$out/packages/$folder.zip"

echo "The packages:"
ls "$out"/packages/*
