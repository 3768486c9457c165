#!/usr/bin/env bash
# Usage: tools/make-packages.sh [OUTPUT]
#
# Builds the Debian packages earth and earth-dev as a packager would: a
# release build for the prefix /usr with Debian's build flags (all hardening
# on) in OUTPUT/build, packed by CPack into OUTPUT/packages. OUTPUT is
# build-deb/ in the repository by default; CXX picks another compiler.
set -euo pipefail
out=${1:-$(dirname "${BASH_SOURCE[0]}")/../build-deb}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/common.sh

# CPack needs file, and dpkg-shlibdeps (dpkg-dev, which has dpkg-buildflags
# too) to give the viewer's package its dependencies.
ensure_packages "${build_packages[@]}" dpkg-dev file

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    LDFLAGS=$(dpkg-buildflags --get LDFLAGS) \
    build "$out/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DEARTH_BUILD_TESTS=OFF -DEARTH_PACKAGES=ON
# Packages of an earlier run would match the install command's pattern too.
rm -rf "$out/packages"
cpack --config "$out/build/CPackConfig.cmake" -B "$out/packages"

echo "The packages:"
ls "$out"/packages/*.deb
