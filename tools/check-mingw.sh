#!/usr/bin/env bash
# Builds io/ and image/ for Windows with Debian's mingw-w64 cross compiler,
# both thread models (they need no SDL), with warnings as errors, and links
# them into the installed consumer test's program, so that every call they
# make exists there: the workflow presets windows-image and
# windows-image-win32. Exits non-zero on any diagnostic, the linker's
# included.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

ensure_packages cmake make g++-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-win32

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
for preset in windows-image windows-image-win32; do
    # A fresh configuration each time, so that every file is compiled again.
    if ! CMAKE_BUILD_PARALLEL_LEVEL=$jobs cmake --workflow --preset "$preset" --fresh >"$log" 2>&1 ||
        grep -q 'warning' "$log"; then
        echo "FAILED: cmake --workflow --preset $preset"
        cat "$log"
        status=1
    fi
done

if [ "$status" -eq 0 ]; then
    echo "io/ and image/ build for Windows (mingw-w64, posix and win32) without a diagnostic"
fi
exit "$status"
