#!/usr/bin/env bash
# Usage: tools/run-windows-tests.sh
#
# Builds the tree with its tests for 64-bit Windows with Debian's mingw-w64
# cross compiler and runs every test under Wine in a virtual X server, in
# build-windows/; then tries the Windows packages as a user would
# (tools/try-windows-packages.sh) and builds them a second time to compare
# (tools/check-windows-reproducible.sh). Exits non-zero when a test, a trial
# or the comparison fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

# GoogleTest's source (googletest), stb's headers (libstb-dev), Wine and the
# X tools that look at its windows; tools/make-windows.sh installs the cross
# compiler and NSIS, tools/try-windows-packages.sh what it needs.
ensure_packages cmake make pkg-config googletest libstb-dev wine wine64 xvfb x11-apps \
    imagemagick unzip binutils

work=$PWD/build-windows
toolchain=$PWD/dist/windows/mingw64.cmake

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

trap 'WINEPREFIX=$work/wine-tests wineserver -k 2>/dev/null || true; stop_process "$xvfb_pid"' EXIT
start_xvfb "$work"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEPREFIX=$work/wine-tests
rm -rf "$WINEPREFIX"
echo "Making the Wine prefix of the tests"
wineboot -i
WINEPATH=$(winepath -w "$sdl/bin")
export WINEPATH

# The workflow preset's folders are those above: build-windows/sdl,
# build-windows/test-libs and build-windows/tests. ctest lists the tests that
# skip themselves under Wine after its run, each with its reason.
status=0
CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs cmake --workflow --preset windows-tests ||
    status=$?

# The packages as a user meets them, in a fresh prefix of their own with
# its 32-bit side; then two builds of them, compared byte for byte.
wineserver -k 2>/dev/null || true
tools/try-windows-packages.sh "$work" || status=1
tools/check-windows-reproducible.sh "$work" || status=1
exit $status
