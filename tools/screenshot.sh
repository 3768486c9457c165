#!/usr/bin/env bash
# Remakes docs/screenshot.png: the viewer on the shipped texture, in a virtual
# X server, its window read back with xwd.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/common.sh

ensure_packages cmake make g++ libsdl2-dev xvfb x11-apps libgl1-mesa-dri imagemagick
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
display=$DISPLAY

(cd assets && DISPLAY=$display SDL_VIDEODRIVER=x11 exec ../build/earth) &
viewer=$!

# The window appears and is drawn a moment after start: wait until it shows
# more than its black background.
for _ in $(seq 100); do
    sleep 0.1
    if xwd -display "$display" -name Earth -silent >"$work/window.xwd" 2>/dev/null &&
        [ "$(convert "xwd:$work/window.xwd" -format '%[fx:mean>0.05]' info:)" = 1 ]; then
        mkdir -p docs
        convert "xwd:$work/window.xwd" -strip docs/screenshot.png
        identify docs/screenshot.png
        exit 0
    fi
done
echo "The viewer's window did not appear" >&2
exit 1
