#!/usr/bin/env bash
# Usage: tools/run-windows-tests.sh
#
# Builds the tree with its tests for 64-bit Windows with Debian's mingw-w64
# cross compiler and runs every test under Wine in a virtual X server, in
# build-windows/; then tries the Windows packages as a user would, in a fresh
# Wine prefix: the viewer from the unpacked zip, and the installer's silent
# install, the viewer from the installed folder and the silent uninstall.
# Exits non-zero when a test or a trial fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/common.sh

# GoogleTest's source (googletest), stb's headers (libstb-dev), Wine and the
# X tools that look at its windows; tools/make-windows.sh installs the cross
# compiler and NSIS.
ensure_packages cmake make pkg-config googletest libstb-dev wine wine64 xvfb x11-apps \
    imagemagick unzip binutils

jobs=${JOBS:-$(nproc)}
work=$PWD/build-windows
toolchain=$PWD/cmake/toolchains/mingw64.cmake

# SDL 2, the viewer and the packages.
tools/make-windows.sh "$work"
sdl=$work/sdl

# ---------------------------------------------------------------------------
# The tests' libraries for Windows: GoogleTest from the source Debian ships,
# and stb_image and stb_image_write, built from Debian's headers as Debian's
# libstb is. Built again only when those packages change.

libs=$work/test-libs
ensure_test_libs "$libs" "$toolchain" x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-ar Windows

# ---------------------------------------------------------------------------
# Wine, for the tests: a prefix of its own, made afresh for each run, on a
# virtual X server. Test discovery runs the test programs at build time, so
# the build runs in it too. The tests' programs find SDL2.dll through
# WINEPATH.

trap 'WINEPREFIX=$work/wine-tests wineserver -k 2>/dev/null || true; WINEPREFIX=$work/wine-user wineserver -k 2>/dev/null || true; stop_process "$xvfb_pid"' EXIT
start_xvfb "$work"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=$work/wine-tests
rm -rf "$WINEPREFIX"
echo "Making the Wine prefix of the tests"
wineboot -i
WINEPATH=$(winepath -w "$sdl/bin")
export WINEPATH

build=$work/tests
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DEARTH_WINDOWS_PREFIX="$sdl;$libs" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DEARTH_BUILD_TESTS=ON -DEARTH_BUILD_BENCHMARKS=ON -DEARTH_BUILD_FUZZERS=ON
cmake --build "$build" -j"$jobs"
# Tests that cannot run under Wine skip themselves, saying why.
status=0
ctest --test-dir "$build" -j"$jobs" --output-on-failure --no-tests=error --timeout 600 ||
    status=$?
print_skipped "$build" Windows

# ---------------------------------------------------------------------------
# The packages as a user meets them, in a fresh prefix without WINEPATH: the
# viewer must show the same window, pixel for pixel, as the Linux viewer's
# (docs/screenshot.png, made by tools/screenshot.sh), and end with status 0
# on the close request.

unset WINEPATH
export WINEPREFIX=$work/wine-user
rm -rf "$WINEPREFIX"
echo "Making a fresh Wine prefix for the packages"
wineboot -i
user_dir=$(winepath -u 'C:\users\Public\Desktop' 2>/dev/null)
packages=$work/packages
screenshot=$PWD/docs/screenshot.png
trial=$work/trial
rm -rf "$trial"
mkdir -p "$trial"

failed() {
    echo "FAILED: $*"
    status=1
}

# Runs COMMAND... in DIRECTORY in the background (the viewer, through Wine)
# and expects the Earth window to show the Linux viewer's picture and the
# viewer to end with status 0 once asked to close its window, as a user
# closes it.
expect_globe() {
    local what=$1 directory=$2
    shift 2
    (cd "$directory" && exec "$@") >"$trial/output" 2>&1 &
    local pid=$!
    if ! wait_until_drawn "$pid" "$trial/window.xwd" 200; then
        failed "$what: no globe was drawn; output: $(cat "$trial/output")"
        # Every process of the prefix, so that none is left for wineserver -w.
        wineserver -k
        stop_process "$pid" KILL
        return
    fi
    # A grab can still be the first frame's partial picture; look again.
    local differing=
    for _ in $(seq 20); do
        xwd -name Earth -silent >"$trial/window.xwd"
        differing=$(compare -metric AE "xwd:$trial/window.xwd" "$screenshot" null: 2>&1) || true
        [ "$differing" = 0 ] && break
        sleep 0.2
    done
    # taskkill without /f asks the windows of the process to close (WM_CLOSE).
    wine taskkill /im earth.exe >/dev/null 2>&1 || true
    await_viewer "$pid" 100
    local ended=$viewer_status
    if [ "$ended" = timeout ]; then
        # Every process of the prefix, so that none is left for wineserver -w.
        wineserver -k
    fi
    local output
    output=$(tr -d '\r' <"$trial/output")
    if [ "$differing" != 0 ]; then
        failed "$what: $differing pixels differ from docs/screenshot.png"
    elif [ "$ended" != 0 ] || [ -n "$output" ]; then
        failed "$what: ended with $ended after the close request; output: $output"
    else
        echo "$what: the globe, pixel for pixel; status 0 after the close request"
    fi
}

zip=$(ls "$packages"/earth-*-windows-x86_64.zip)
setup=$(ls "$packages"/earth-*-windows-x86_64-setup.exe)
folder=$(basename "$zip" .zip)

# The zip, unpacked on the desktop; the viewer started in its folder, as a
# double-click starts it.
unzip -q "$zip" -d "$user_dir"
if [ "$(ls "$user_dir/$folder" | sort | tr '\n' ' ')" != \
    "LICENSE.txt NOTICE.txt README.txt SDL2-LICENSE.txt SDL2.dll earth.exe earth.tga " ]; then
    failed "the zip's folder holds: $(ls "$user_dir/$folder" | tr '\n' ' ')"
fi
expect_globe "the viewer from the zip" "$user_dir/$folder" wine earth.exe
# Outside that folder it finds no texture.
(cd "$trial" && wine "$user_dir/$folder/earth.exe" >"$trial/output" 2>&1) && code=0 || code=$?
if [ "$code" != 1 ] || [ "$(tr -d '\r' <"$trial/output")" != "earth.tga : Error while opening file" ]; then
    failed "the zip's viewer without a texture: status $code, output $(cat "$trial/output")"
fi

# The installer, silent; then the viewer in its installed folder, where the
# Start-menu shortcut starts it.
installed=$(winepath -u 'C:\Program Files\Earth')
shortcut=$(winepath -u 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Earth\Earth.lnk')
wine "$setup" /S
wineserver -w
for file in earth.exe SDL2.dll earth.tga Uninstall.exe; do
    [ -f "$installed/$file" ] || failed "the installer left no $file in $installed"
done
if [ ! -f "$shortcut" ]; then
    failed "the installer made no Start-menu shortcut Earth"
elif ! strings -e l "$shortcut" | grep -qx 'C:\\Program Files\\Earth'; then
    failed "the shortcut Earth does not start the viewer in C:\\Program Files\\Earth"
fi
expect_globe "the installed viewer" "$installed" wine earth.exe
# The uninstaller runs a copy of itself from the temporary folder and returns
# at once; wineserver -w waits for that copy.
wine "$installed/Uninstall.exe" /S
wineserver -w
if [ -e "$installed" ] || [ -e "$(dirname "$shortcut")" ]; then
    failed "the uninstaller left $(find "$installed" "$(dirname "$shortcut")" 2>/dev/null | tr '\n' ' ')"
else
    echo "the uninstaller removed the installed folder and the shortcut"
fi
exit $status
