#!/usr/bin/env bash
# Remakes docs/screenshot.png: the viewer on the shipped texture, in a virtual
# X server, its window read back with xwd.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/common.sh

ensure_packages cmake make g++ libsdl2-dev xvfb x11-apps libgl1-mesa-dri imagemagick
build build -DEARTH_BUILD_TESTS=OFF

work=$(mktemp -d)
server=
viewer=
cleanup() {
    [ -n "$viewer" ] && kill "$viewer" 2>/dev/null && wait "$viewer" || true
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" || true
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1280x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
server=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
display=:$(cat "$work/display")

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
