#!/usr/bin/env bash
# Usage: tools/check-windows-reproducible.sh [WORK]
#
# Builds the Windows packages a second time, as tools/make-windows.sh built
# them into WORK (build-windows/ by default): SDL included, from a copy of
# this tree's files in another folder, later, under another umask and time
# zone (build_elsewhere_and_compare). The zip, the installer, earth.exe and
# SDL2.dll must be the same byte for byte, which a path of the build machine
# left in any of them would break. Exits non-zero when they differ.
set -euo pipefail
work=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../build-windows}" && pwd)
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

compared=(build/earth.exe sdl/bin/SDL2.dll)
for package in "$work"/packages/*; do
    compared+=("packages/${package##*/}")
done
build_elsewhere_and_compare "$work" "$work/second" tools/make-windows.sh -- "${compared[@]}"
