#!/usr/bin/env bash
# Builds io/ and image/ for Windows with Debian's mingw-w64 cross compiler
# (both thread models; they need no SDL), with warnings as errors, and links
# them into the installed consumer test's program, so that every call they
# make exists there.
# Exits non-zero on any diagnostic.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

ensure_packages g++-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-win32

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

status=0
# Compiles or links one step; any output at all counts as a failure.
step() {
    local log=$out/log
    if ! "$@" >"$log" 2>&1 || [ -s "$log" ]; then
        echo "FAILED: $*"
        cat "$log"
        status=1
    fi
}

for flavour in posix win32; do
    compiler=x86_64-w64-mingw32-g++-$flavour
    objects=()
    for source in io/*.cpp image/*.cpp tests/installed/resave.cpp; do
        object=$out/$flavour-$(basename "$source" .cpp).o
        step "$compiler" -std=c++17 -Wall -Wextra -Werror -O2 -I. -c "$source" -o "$object"
        objects+=("$object")
    done
    step "$compiler" -static -o "$out/tga-$flavour.exe" "${objects[@]}"
done

if [ "$status" -eq 0 ]; then
    echo "io/ and image/ build for Windows (mingw-w64, posix and win32) without a diagnostic"
fi
exit "$status"
