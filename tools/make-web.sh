#!/usr/bin/env bash
# Usage: tools/make-web.sh [OUTPUT]
#
# Builds the viewer for web browsers with Debian's Emscripten and packs it,
# in OUTPUT (build-web/ in the repository by default):
#   OUTPUT/sdl/       SDL 2 for Emscripten, built from Debian's own libsdl2
#                     source of the version the Linux build uses; built again
#                     only when that version changes
#   OUTPUT/build/     the viewer's release build
#   OUTPUT/packages/  earth-VERSION-web.zip, one folder with the page, the
#                     viewer's .js and .wasm, the texture's data and the texts;
#                     any static web server serves it
set -euo pipefail
out=${1:-$(dirname "${BASH_SOURCE[0]}")/../build-web}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/common.sh
source tools/web-common.sh

ensure_web_sdl "$out/sdl"

# ---------------------------------------------------------------------------
# The viewer.

build=$out/build
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$web_toolchain" -DEARTH_WEB_PREFIX="$out/sdl" \
    -DCMAKE_BUILD_TYPE=Release -DEARTH_BUILD_TESTS=OFF -DEARTH_INSTALL=OFF \
    ${EARTH_WEB_TEXTURE:+-DEARTH_WEB_TEXTURE="$EARTH_WEB_TEXTURE"}
cmake --build "$build" -j"$jobs" --target earth

# ---------------------------------------------------------------------------
# The zip: one folder, its entries sorted, with the time of the release's
# changelog entry and fixed modes, so that two runs give the same bytes.

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[^=]*=//p' "$build/CMakeCache.txt")
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -STimestamp)
export SOURCE_DATE_EPOCH
rm -rf "$out/packages"
mkdir -p "$out/packages"
zip=$out/packages/earth-$version-web.zip
python3 - "$zip" "earth-$version-web" \
    "$build/index.html=index.html" "$build/earth.js=earth.js" "$build/earth.wasm=earth.wasm" \
    "$build/earth.data=earth.data" "LICENSE=LICENSE.txt" "assets/NOTICE.md=NOTICE.txt" \
    "$out/sdl/share/licenses/SDL2/LICENSE.txt=SDL2-LICENSE.txt" <<'PYTHON'
import os, sys, time, zipfile
zip_path, folder, *files = sys.argv[1:]
stamp = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]
entries = sorted((name, source) for source, name in (f.rsplit("=", 1) for f in files))
partial = zip_path + ".partial"
with zipfile.ZipFile(partial, "w") as archive:
    for name, source in entries:
        info = zipfile.ZipInfo(folder + "/" + name, stamp)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = 0o100644 << 16
        info.create_system = 3
        with open(source, "rb") as data:
            archive.writestr(info, data.read(), compresslevel=9)
os.replace(partial, zip_path)
PYTHON
echo "The package: $zip"
