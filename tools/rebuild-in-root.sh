#!/usr/bin/env bash
# Usage: tools/rebuild-in-root.sh [PACKAGES]
#
# Builds the source package that tools/make-packages.sh left in PACKAGES
# (build-deb/packages by default) again, as a build daemon would: in the clean
# Debian 12 root of tools/lib/clean-root.sh with only the build dependencies
# that debian/control declares installed, test suite and all. Where the two
# builds had the same versions of the build dependencies, the .debs built
# there must be the same, byte for byte, as those in PACKAGES. The root is
# unpacked into PACKAGES/../rebuild/root, the build left in
# PACKAGES/../rebuild/output. Needs root or sudo.
set -euo pipefail
packages=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../build-deb/packages}" && pwd)
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

# diffoscope shows how two builds differ, should they.
ensure_packages diffoscope-minimal
dsc=$(the_one "$packages" .dsc)
work=$(dirname "$packages")/rebuild
unpack_clean_root "$work"
run_in_root "$work" "$packages" \
    'dpkg-source -x "/packages/$1" /output/source && apt-get build-dep -y /output/source &&
    cd /output/source && dpkg-buildpackage -us -uc -b -J"$2"' "$(basename "$dsc")" "$jobs" \
    >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }

# The same .debs are only to be expected from the same build environment:
# where this machine's packages are not the mirror's (an older libc6-dev, say,
# whose headers' lines reach the debug information), the root's build is not
# compared with this one.
recorded() {
    sed -n '/^Installed-Build-Depends:/,/^[^ ]/s/^ \([^ ]*\) (= \([^)]*\)).*/\1 \2/p' "$1" | sort
}
differing=$(join <(recorded "$(the_one "$packages" .buildinfo)") \
    <(recorded "$(the_one "$work/output" .buildinfo)") | awk '$2 != $3 { print $1 " " $2 " -> " $3 }')
if [ -n "$differing" ]; then
    echo "Built in a clean root with only the declared build dependencies, test suite and all;" \
        "not compared with $packages: $(wc -l <<<"$differing") build dependencies had other" \
        "versions there, among them $(head -n 3 <<<"$differing" | paste -sd ';' | sed 's/;/; /g')"
    exit 0
fi
failed=0
for deb in "$packages"/*.deb; do
    rebuilt=$work/output/$(basename "$deb")
    if ! cmp "$deb" "$rebuilt"; then
        echo "FAIL: $(basename "$deb") built in the clean root is not the same"
        diffoscope --text - "$deb" "$rebuilt" | head -n 200 || true
        failed=1
    fi
done
if [ "$failed" -eq 0 ]; then
    echo "Built in a clean root with only the declared build dependencies: the same .debs"
fi
exit $failed
