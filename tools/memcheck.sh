#!/usr/bin/env bash
# Usage: tools/memcheck.sh [SECONDS]   (default 3)
#
# Runs the viewer on the shipped texture under valgrind's memcheck in a
# virtual X server: once the globe shows, it draws frames for SECONDS more,
# then is asked to quit with SIGTERM. Fails on any invalid read or write, bad
# free or other memory error, on any block allocated by the viewer's own code
# that is not released by the end (definitely lost or still reachable alike),
# or when the viewer does not exit with status 0. What the libraries allocate
# on their own account is suppressed by tools/memcheck.supp, which says what
# and why.
#
# The build directory is build/ unless EARTH_BUILD_DIR names another; it is
# configured only when it has never been, and then only the viewer is built
# (start_viewer_under_xvfb, tools/lib/viewer.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

seconds=${1:-3}
if ! [[ $seconds =~ ^[0-9]+$ ]]; then
    echo "Usage: tools/memcheck.sh [SECONDS]   (a whole number of seconds)" >&2
    exit 2
fi
# Valgrind's status for "errors found", distinct from the viewer's own 1.
errors_status=99

ensure_packages valgrind
suppressions=$(pwd)/tools/memcheck.supp
work=$(mktemp -d)
# --keep-debuginfo keeps the names of the OpenGL driver's frames after SDL
# has unloaded it, so that its blocks can be told from the viewer's.
# SDL's D-Bus start-up forks a helper; only the viewer itself is checked.
start_viewer_under_xvfb "$work" valgrind --tool=memcheck --leak-check=full \
    --show-leak-kinds=all --errors-for-leak-kinds=all --error-exitcode=$errors_status \
    --num-callers=64 --keep-debuginfo=yes --child-silent-after-fork=yes \
    --suppressions="$suppressions" -s --log-file="$work/valgrind.log"

# The globe shows once SDL is up and the first frames are presented.
if ! wait_until_drawn "$viewer" "$work/window.xwd" 1200; then
    echo "The globe did not show; the viewer's output:" >&2
    cat "$work/stdout" >&2
    sed -n '1,40p' "$work/valgrind.log" >&2
    exit 1
fi
sleep "$seconds"

end_viewer "$viewer" 1200
status=$viewer_status
viewer=

# The viewer's own process is the one valgrind names first.
pid=$(sed -n '1s/^==\([0-9]*\)==.*/\1/p' "$work/valgrind.log")
own() {
    grep "^==$pid== " "$work/valgrind.log" | sed "s/^==$pid== //"
}
own | sed -n '/^HEAP SUMMARY:/,/^ *suppressed:/p'
grep "^--$pid-- used_suppression" "$work/valgrind.log" | sed "s/^--$pid-- //" || true
own | grep '^ERROR SUMMARY' | tail -n 1

if [ "$status" != 0 ]; then
    if [ "$status" = "$errors_status" ]; then
        # Leaks are listed above with the heap summary; the other errors come
        # before it.
        echo "FAIL: memcheck found errors"
        own | sed '1,/^Parent PID:/d; /^HEAP SUMMARY:/q' | sed -n '/^[A-Z]/,/^$/p'
    else
        echo "FAIL: the viewer's exit status is $status, not 0"
        sed -n '/ERROR SUMMARY/q;p' "$work/valgrind.log" | tail -n 20
    fi
    exit 1
fi
if [ -s "$work/stdout" ]; then
    echo "FAIL: the viewer printed: $(cat "$work/stdout")"
    exit 1
fi
echo "memcheck: no errors, every block of the viewer's own released; exit status 0"
