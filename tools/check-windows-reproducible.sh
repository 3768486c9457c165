#!/usr/bin/env bash
# Usage: tools/check-windows-reproducible.sh [WORK]
#
# Builds the Windows packages a second time, as tools/make-windows.sh built
# them into WORK (build-windows/ by default): from a copy of this tree's
# files in another folder, later, under another umask and time zone, reusing
# WORK's SDL build (a copy of it, which make-windows.sh builds against
# unchanged). The zip, the installer and earth.exe must be the same byte for
# byte. Exits non-zero when they differ.
set -euo pipefail
work=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../build-windows}" && pwd)
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

second=$work/second
copy=$second/a/copy/in/another/folder/earth
rm -rf "$second"
mkdir -p "$copy" "$second/out"
(tree_files | tar --null --files-from=- --create --file=-) | tar --extract --file=- --directory="$copy"
chmod -R g+w "$copy"
cp -a "$work/sdl" "$work/sdl.version" "$second/out/"
# A second later at least, so that any time taken from the clock differs.
sleep 1
echo "Building the Windows packages a second time, in $copy"
if ! (umask 0002 && TZ=Pacific/Kiritimati "$copy/tools/make-windows.sh" "$second/out") \
    >"$second/make-windows.log" 2>&1; then
    cat "$second/make-windows.log"
    echo "FAILED: the second build of the Windows packages"
    exit 1
fi
if grep -q '^Building SDL' "$second/make-windows.log"; then
    echo "FAILED: the second build built SDL again instead of reusing $work/sdl"
    exit 1
fi

status=0
for file in "$work"/packages/* "$work/build/earth.exe"; do
    other=$second/out/${file#"$work"/}
    if cmp -s "$file" "$other"; then
        echo "the same in both builds: ${file#"$work"/}"
    else
        echo "FAILED: two builds give two different ${file#"$work"/}"
        cmp "$file" "$other" | head -n 5 || true
        status=1
    fi
done
exit $status
