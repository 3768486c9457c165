#!/usr/bin/env bash
# Builds everything and runs every test; exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

# What the presets configure (the tests, benchmarks and fuzz harnesses, whose
# checks all run in ctest) and beside it: the end-to-end tests run the viewer in a
# virtual X server (xvfb) with OpenGL (libgl1-mesa-dri) and read its window
# back with xwd (x11-apps); the placement cases run a window manager there
# (openbox), the Wayland cases a compositor (weston, with xwayland,
# libdecor's title bars and xdotool for the user's clicks). The second pass
# builds with clang and its sanitizer runtimes. The package test builds the packages with their build
# dependencies (installed here, before any test runs) and checks them
# (lintian, desktop-file-utils, appstream, man-db, and diffoscope-minimal to
# show how two builds differ should they).
ensure_packages "${tree_packages[@]}" xvfb x11-apps openbox weston xwayland \
    libdecor-0-plugin-1-cairo xdotool libgl1-mesa-dri clang libclang-rt-14-dev \
    dpkg-dev git lintian desktop-file-utils appstream man-db diffoscope-minimal
ensure_build_dependencies .

# Configures, builds and tests through the given workflow preset of
# CMakePresets.json (the test presets show the output of failing tests, fail
# when no test is found and stop any test after 300 seconds), as many at once
# as $jobs (tools/lib/common.sh) says; a workflow takes no -j.
test_preset() {
    CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs cmake --workflow --preset "$1"
}

# An optimised build with debug information in build/.
test_preset release

# The same suite again with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/: any report ends the
# offending process and fails its test.
test_preset sanitize

# The file and codec tests with ThreadSanitizer in build-tsan/, the threaded
# loads and saves among them.
test_preset tsan

# io/ and image/ for Windows with the mingw-w64 cross compiler.
tools/check-mingw.sh
