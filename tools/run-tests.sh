#!/usr/bin/env bash
# Builds everything and runs every test; exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/common.sh

# The end-to-end tests run the viewer in a virtual X server (xvfb) with
# OpenGL (libgl1-mesa-dri) and read its window back with xwd (x11-apps).
# The second pass builds with clang and its sanitizer runtimes.
ensure_packages cmake make g++ libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev libstb-dev \
    xvfb x11-apps libgl1-mesa-dri clang libclang-rt-14-dev
# The codec benchmark (bench/run.sh) and its agreement check link the image
# libraries it is measured against.
ensure_packages libsdl2-image-dev libfreeimage-dev

# Builds the tree in the given directory with the given options and runs its
# tests.
test_build() {
    local dir=$1
    shift
    build "$dir" -DEARTH_BUILD_TESTS=ON "$@"
    ctest --test-dir "$dir" --output-on-failure --no-tests=error --timeout 300 -j"$(nproc)"
}

test_build build

# The same suite again with AddressSanitizer and UndefinedBehaviorSanitizer:
# any report ends the offending process and fails its test.
test_build build-sanitize -DCMAKE_CXX_COMPILER=clang++ -DEARTH_SANITIZE=ON
