#!/usr/bin/env bash
# Builds everything and runs every test; exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/common.sh

# The end-to-end tests run the viewer in a virtual X server (xvfb) with
# OpenGL (libgl1-mesa-dri) and read its window back with xwd (x11-apps).
ensure_packages cmake make g++ libsdl2-dev libgtest-dev libbenchmark-dev libstb-dev \
    xvfb x11-apps libgl1-mesa-dri

# Builds the tree in the given directory with the given options and runs its
# tests.
test_build() {
    local dir=$1
    shift
    build "$dir" -DEARTH_BUILD_TESTS=ON "$@"
    ctest --test-dir "$dir" --output-on-failure --no-tests=error --timeout 300 -j"$(nproc)"
}

test_build build
