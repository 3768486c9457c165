#!/usr/bin/env bash
# Remakes the application icons in dist/icons/ from docs/screenshot.png: the
# globe cut out along its rim onto a transparent background, at each size
# the desktop entry ships. The PNGs are committed, so building does not need
# ImageMagick.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/common.sh

ensure_packages imagemagick

# The globe fills the square window: a circle touching all four sides.
side=$(identify -format '%w' docs/screenshot.png)
centre=$(awk "BEGIN { print ($side - 1) / 2 }")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert docs/screenshot.png -alpha set \
    \( -size "${side}x${side}" xc:none -fill white \
       -draw "circle $centre,$centre $centre,-0.5" \) \
    -compose DstIn -composite "$work/globe.png"
for size in 48 128 256; do
    convert "$work/globe.png" -filter Lanczos -resize "${size}x${size}" -strip \
        "PNG32:dist/icons/${size}.png"
done
identify dist/icons/*.png
