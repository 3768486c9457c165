#!/usr/bin/env bash
# Usage: check.sh SOURCE WORK COMPILER VIEWER_TEST
#
# Builds the Debian packages as a packager would (prefix /usr, a release
# build with Debian's hardening flags, cpack), then checks them from outside:
# lintian reports no error, each package holds exactly the files (and modes)
# listed beside this script, the desktop entry, metainfo and man page pass
# their validators as extracted, and the extracted viewer, started in the
# extracted data folder, shows the globe (the viewer test's window check).
set -euo pipefail
source=$1 work=$2 compiler=$3 viewer_test=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

rm -rf "$work"
mkdir -p "$work"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    LDFLAGS=$(dpkg-buildflags --get LDFLAGS) \
    cmake -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DEARTH_BUILD_TESTS=OFF -DCMAKE_CXX_COMPILER="$compiler" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j"$(nproc)" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; exit 1; }
cpack --config "$work/build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$work/build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

lintian --pedantic --display-info "$work"/out/*.deb >"$work/lintian.log" 2>&1 || true
grep -v '^running with root privileges' "$work/lintian.log" || true
if grep -q '^E:' "$work/lintian.log"; then
    fail "lintian reports errors"
fi

root=$work/root
for package in earth earth-dev; do
    deb=$work/out/${package}_${version}-1_${arch}.deb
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
