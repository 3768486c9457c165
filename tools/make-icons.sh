#!/usr/bin/env bash
# Remakes the application icons from docs/screenshot.png: the globe cut out
# along its rim onto a transparent background, at each size the desktop entry
# ships (dist/icons/), and in one .ico for earth.exe's resources
# (dist/windows/earth.ico) at the sizes Windows asks for, from the taskbar's
# 16 pixels to Explorer's 256, that one PNG-compressed as Windows Vista and
# later read it. They are committed, so building needs neither ImageMagick
# nor icoutils.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

ensure_packages imagemagick icoutils

# The globe fills the square window: a circle touching all four sides.
side=$(identify -format '%w' docs/screenshot.png)
centre=$(awk "BEGIN { print ($side - 1) / 2 }")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert docs/screenshot.png -alpha set \
    \( -size "${side}x${side}" xc:none -fill white \
       -draw "circle $centre,$centre $centre,-0.5" \) \
    -compose DstIn -composite "$work/globe.png"
for size in 16 24 32 48 64 128 256; do
    convert "$work/globe.png" -filter Lanczos -resize "${size}x${size}" -strip \
        "PNG32:$work/${size}.png"
done
for size in 48 128 256; do
    cp "$work/${size}.png" "dist/icons/${size}.png"
done
icotool --create --output=dist/windows/earth.ico "$work"/{16,24,32,48,64,128}.png \
    --raw="$work/256.png"
identify dist/icons/*.png
icotool --list dist/windows/earth.ico
