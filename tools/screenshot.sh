#!/usr/bin/env bash
# Remakes docs/screenshot.png: the viewer on the shipped texture, in a virtual
# X server, its window read back with xwd.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/common.sh

ensure_packages "${build_packages[@]}" xvfb x11-apps libgl1-mesa-dri imagemagick
build build -DEARTH_BUILD_TESTS=OFF

work=$(mktemp -d)
viewer=
cleanup() {
    stop_process "$viewer"
    stop_process "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work"

(cd assets && SDL_VIDEODRIVER=x11 exec ../build/earth) &
viewer=$!

# The window appears and is drawn a moment after start.
if ! wait_until_drawn "$viewer" "$work/window.xwd" 100; then
    echo "The viewer's window did not appear" >&2
    exit 1
fi
mkdir -p docs
convert "xwd:$work/window.xwd" -strip docs/screenshot.png
identify docs/screenshot.png
