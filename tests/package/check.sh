#!/usr/bin/env bash
# Usage: check.sh SOURCE WORK COMPILER VIEWER_TEST
#
# Builds the Debian packages through tools/make-packages.sh, as the README
# says, twice: from SOURCE into WORK/first, then from a copy of SOURCE's
# files in another folder into WORK/second, later and under another umask
# and time zone. Both leave out the test suite that dpkg-buildpackage would
# run (the suite runs in this build already, and in CI the packages are
# built again with it in a clean root: tools/rebuild-in-root.sh). The two
# builds must give the same source package and .debs byte for byte. Then it
# checks the first build from outside: the output folder holds the source
# package, the .debs with the debug symbols, the .buildinfo and the
# .changes; lintian on the .changes reports no error and no warning; each
# package holds exactly the files (and modes) listed beside this script, the
# viewer's package depends on SDL, the pkg-config files name the plain /usr
# paths, the desktop entry, metainfo and man page pass their validators as
# extracted, and the extracted viewer, started in the extracted data folder,
# shows the globe (the viewer test's window check).
set -euo pipefail
source=$1 work=$2 compiler=$3 viewer_test=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../tools/lib/common.sh
source "$source/tools/lib/common.sh"

rm -rf "$work"
mkdir -p "$work"
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
# Runs make-packages.sh without the test suite from the given tree into the
# given folder, with the given environment, its log kept there.
make_packages() {
    local tree=$1 out=$2
    shift 2
    mkdir -p "$out"
    env CXX="$compiler" DEB_BUILD_OPTIONS=nocheck "$@" "$tree/tools/make-packages.sh" "$out" \
        >"$out/make-packages.log" 2>&1 || { cat "$out/make-packages.log"; exit 1; }
}

make_packages "$source" "$work/first"

packages=$work/first/packages
name=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Source)
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
upstream=${version%-*}
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

expected_files=("${name}_$upstream.orig.tar.gz" "${name}_$version.debian.tar.xz"
    "${name}_$version.dsc" "${name}_${version}_$arch.buildinfo" "${name}_${version}_$arch.changes")
for package in earth earth-dev earth-dbgsym; do
    expected_files+=("${package}_${version}_$arch.deb")
done
if ! diff -u <(printf '%s\n' "${expected_files[@]}" | sort) <(ls "$packages" | sort); then
    fail "$packages does not hold the expected files"
fi

# The .buildinfo records the build's time and environment, and the .changes
# its checksum; everything else must be the same.
compared=()
for file in "$packages"/*.deb "$packages"/*.dsc "$packages"/*.tar.*; do
    compared+=("packages/${file##*/}")
done
(cd "$source" && CXX=$compiler DEB_BUILD_OPTIONS=nocheck build_elsewhere_and_compare \
    "$work/first" "$work/second" tools/make-packages.sh -- "${compared[@]}") || failed=1

changes=$packages/${name}_${version}_$arch.changes
lintian --pedantic --display-info "$changes" >"$work/lintian.log" 2>&1 || true
grep -v '^running with root privileges' "$work/lintian.log" || true
if grep -q '^[EW]:' "$work/lintian.log"; then
    fail "lintian reports errors or warnings"
fi

root=$work/root
for package in earth earth-dev; do
    deb=$packages/${package}_${version}_$arch.deb
    if [ ! -f "$deb" ]; then
        fail "no $deb"
        continue
    fi
    dpkg-deb -x "$deb" "$root"
    # Mode and path of every file, directories left out.
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $1, $6 }' | sort \
        >"$work/$package.files"
    if ! diff -u <(sed "s|MULTIARCH|$multiarch|" "$here/$package.files" | sort) \
        "$work/$package.files"; then
        fail "$package does not hold the expected files"
    fi
    if dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { found = 1 } END { exit !found }'; then
        fail "$package has directories whose mode is not 755"
    fi
done

# Without dpkg-shlibdeps the viewer's package would depend on nothing.
depends=$(dpkg-deb -f "$packages/earth_${version}_$arch.deb" Depends 2>/dev/null || true)
[[ $depends == *libsdl2-2.0-0* ]] || fail "the earth package does not depend on SDL: '$depends'"

# The plain /usr paths, which pkg-config drops where they are the system's
# own; the codec needs nothing else, so its file is found on its own.
# Flags are compared with their spacing made even.
pc_dir=$root/usr/lib/$multiarch/pkgconfig
flags() {
    local output words
    output=$(env "$@" 2>&1) || true
    read -ra words <<<"$output"
    echo "${words[*]}"
}
image_flags=$(flags PKG_CONFIG_LIBDIR="$pc_dir" pkg-config --cflags --libs earth-image)
[ "$image_flags" = "-I/usr/include/earth -learth-image" ] ||
    fail "pkg-config --cflags --libs earth-image gives '$image_flags'"
framework_flags=$(flags PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs earth-framework)
expected=$(flags pkg-config --cflags sdl2)
expected="-I/usr/include/earth $expected -learth-framework -learth-image $(flags pkg-config --libs sdl2)"
[ "$framework_flags" = "$expected" ] ||
    fail "pkg-config --cflags --libs earth-framework gives '$framework_flags', not '$expected'"

desktop=$root/usr/share/applications/org.earthviewer.Earth.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Path=/usr/share/earth' "$desktop" || fail "the desktop entry does not start in /usr/share/earth"
grep -qx 'Exec=earth' "$desktop" || fail "the desktop entry does not start earth"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.earthviewer.Earth.metainfo.xml" ||
    fail "appstreamcli validate"
# man writes its warnings to standard error; any line there is a fault.
man_warnings=$(LC_ALL=C.UTF-8 man --warnings -l "$root/usr/share/man/man1/earth.1.gz" 2>&1 >/dev/null)
if [ -n "$man_warnings" ]; then
    fail "the man page has warnings: $man_warnings"
fi

EARTH_VIEWER_BINARY=$root/usr/bin/earth EARTH_VIEWER_DATA=$root/usr/share/earth \
    "$viewer_test" --gtest_filter=ViewerWindow.ShowsTheShippedGlobeUnderX ||
    fail "the extracted viewer does not show the globe"
exit $failed
