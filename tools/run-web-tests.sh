#!/usr/bin/env bash
# Usage: tools/run-web-tests.sh
#
# The viewer on the web, in build-web/: the suite's tests that need no window,
# child process or X server, built with Emscripten and run under node; then
# the page from the zip (tools/make-web.sh) served on 127.0.0.1 as
# tools/run-web.sh serves it and driven in headless Chromium
# (tests/web/page_test.py says what it tries); then tools/run-web.sh itself.
# Exits non-zero when a test or a page case fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh
source tools/lib/web.sh
web_setup
# The page cases decode PNG with Debian's PIL, in Debian's own python3.
ensure_packages chromium googletest libstb-dev pkg-config python3-pil

work=$PWD/build-web
status=0

# SDL 2, the page and its zip.
tools/make-web.sh "$work"
sdl=$work/sdl

# The same zip, byte for byte, from a build in another folder (with the same
# SDL: its build leaves its folder's path out as well).
again=$work/again
rm -rf "$again"
mkdir -p "$again"
cp -a "$sdl" "$sdl.version" "$again/"
tools/make-web.sh "$again" >"$work/again.log"
if ! cmp "$work"/packages/earth-*-web.zip "$again"/packages/earth-*-web.zip; then
    echo "FAILED: two builds of the web zip differ"
    status=1
fi

# ---------------------------------------------------------------------------
# The tests under node. Those that skip themselves say why, as do the ones
# left out.

build_web_tests
ctest --preset web-tests -j"$jobs" || status=1
print_skipped "$work/tests" node
print_web_left_out

# ---------------------------------------------------------------------------
# The page in Chromium: the zip unpacked, and the same page with a texture the
# reader refuses.

site=$work/site
rm -rf "$site"
mkdir -p "$site"
python3 -m zipfile -e "$work"/packages/earth-*-web.zip "$site"
cmake --preset web-page-refused-texture >"$work/refused-texture.configure.log"
cmake --build --preset web-page-refused-texture -j"$jobs" >"$work/refused-texture.build.log"
/usr/bin/python3 tests/web/page_test.py "$site"/earth-*-web "$work/refused-texture" docs/screenshot.png ||
    status=1
python3 tests/web/server_test.py "$work"/packages/earth-*-web.zip || status=1

exit $status
