#!/usr/bin/env bash
# Remakes docs/screenshot.png: the viewer on the shipped texture, in a virtual
# X server, its window read back with xwd. The build directory is build/
# unless EARTH_BUILD_DIR names another (start_viewer_under_xvfb,
# tools/lib/viewer.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

start_viewer_under_xvfb "$(mktemp -d)"

# The window appears and is drawn a moment after start.
if ! wait_until_drawn "$viewer" "$viewer_work/window.xwd" 100; then
    echo "The viewer's window did not appear; its output:" >&2
    cat "$viewer_work/stdout" "$viewer_work/stderr" >&2
    exit 1
fi
mkdir -p docs
convert "xwd:$viewer_work/window.xwd" -strip docs/screenshot.png
identify docs/screenshot.png
