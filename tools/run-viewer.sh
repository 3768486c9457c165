#!/usr/bin/env bash
# Builds the viewer and shows the globe in a window; close the window to quit.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

ensure_packages "${build_packages[@]}"
build_viewer build
# The viewer reads earth.tga from its working directory.
cd assets
exec ../build/earth
