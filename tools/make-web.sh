#!/usr/bin/env bash
# Usage: tools/make-web.sh [OUTPUT]
#
# Builds the viewer for web browsers with Debian's Emscripten and packs it,
# in OUTPUT (build-web/ in the repository by default):
#   OUTPUT/sdl/       SDL 2 for Emscripten, built from Debian's own libsdl2
#                     source of the version the Linux build uses; built again
#                     only when that version changes
#   OUTPUT/build/     the viewer's release build
#   OUTPUT/packages/  earth-VERSION-web.zip, one folder with the page and its
#                     icon, the viewer's .js and .wasm, the texture's data, a
#                     README.txt on serving it and the licence texts; any
#                     static web server serves it
set -euo pipefail
out=${1:-$(dirname "${BASH_SOURCE[0]}")/../build-web}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh
source tools/lib/web.sh
web_setup

ensure_sdl "$out/sdl" "$web_toolchain" Emscripten

# ---------------------------------------------------------------------------
# The viewer.

build=$out/build
# The web-page preset, in this output folder.
cmake --preset web-page -B "$build" -DEARTH_WEB_PREFIX="$out/sdl" \
    ${EARTH_WEB_TEXTURE:+-DEARTH_WEB_TEXTURE="$EARTH_WEB_TEXTURE"}
cmake --build "$build" -j"$jobs"

# ---------------------------------------------------------------------------
# The zip: one folder, its entries sorted, with the time of the release's
# changelog entry and fixed modes, so that two runs give the same bytes.

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[^=]*=//p' "$build/CMakeCache.txt")
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -STimestamp)
export SOURCE_DATE_EPOCH
folder=earth-$version-web
rm -rf "$out/zip" "$out/packages"
mkdir -p "$out/zip/$folder" "$out/packages"
# Plain files, none of them a program to run.
install -m 644 "$build/index.html" "$build/icon.png" "$build/earth.js" "$build/earth.wasm" \
    "$build/earth.data" dist/web/README.txt "$out/zip/$folder/"
install -m 644 LICENSE "$out/zip/$folder/LICENSE.txt"
install -m 644 assets/NOTICE.md "$out/zip/$folder/NOTICE.txt"
install -m 644 "$out/sdl/share/licenses/SDL2/LICENSE.txt" "$out/zip/$folder/SDL2-LICENSE.txt"
zip=$out/packages/$folder.zip
python3 tools/lib/write-zip.py "$out/zip/$folder" "$zip"
echo "The package: $zip"
