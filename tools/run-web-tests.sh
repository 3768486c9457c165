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

# The same zip, byte for byte, from a copy of the tree in another folder
# (with the same SDL: its build leaves its folders' paths out as well).
build_elsewhere_and_compare "$work" "$work/again" tools/make-web.sh --reuse sdl --reuse sdl.version \
    -- "$(cd "$work" && ls packages/earth-*-web.zip)" || status=1

# ---------------------------------------------------------------------------
# The tests under node. ctest lists those that skip themselves after its
# run, each with its reason; the ones left out are listed with theirs.

build_web_tests
ctest --preset web-tests -j"$jobs" || status=1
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
