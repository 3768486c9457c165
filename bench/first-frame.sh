#!/usr/bin/env bash
# Time from start to the first correct frame, seen from outside under a
# virtual X server: the viewer on the shipped texture against a minimal SDL
# program with the same window, renderer and texture size (one upload, one
# present). Runs of the two alternate; prints the medians and their ratio.
# Usage: bench/first-frame.sh [ROUNDS]
# Builds the viewer and both probes in build/ (the release preset) first.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

rounds=${1:-9}
root=$PWD
ensure_packages "${tree_packages[@]}" xvfb libgl1-mesa-dri
cmake --preset release >/dev/null
cmake --build --preset release -j"$jobs" --target earth first_frame first_frame_peer >/dev/null
probe=$root/build/bench/first_frame
# EARTH_VIEWER names another build of the viewer to measure.
viewer_binary=${EARTH_VIEWER:-$root/build/earth}
for program in "$probe" "$root/build/bench/first_frame_peer" "$viewer_binary"; do
    [ -x "$program" ] || { echo "missing $program" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'stop_process "$xvfb_pid"; rm -rf "$work"' EXIT
start_xvfb "$work"
export SDL_VIDEODRIVER=x11
unset SDL_RENDER_DRIVER

size=1024
viewer() { (cd "$root/assets" && "$probe" "$size" earth.tga "$viewer_binary"); }
peer() { "$probe" "$size" pattern "$root/build/bench/first_frame_peer" "$size"; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

: >"$work/viewer"
: >"$work/peer"
for round in $(seq "$rounds"); do
    if [ $((round % 2)) -eq 1 ]; then
        viewer >>"$work/viewer"
        peer >>"$work/peer"
    else
        peer >>"$work/peer"
        viewer >>"$work/viewer"
    fi
done
v=$(median <"$work/viewer")
p=$(median <"$work/peer")
echo "first correct frame, median of $rounds interleaved runs, milliseconds"
echo "viewer $v  minimal SDL program $p  ratio $(awk -v v="$v" -v p="$p" 'BEGIN { printf "%.2f", v / p }')"
