#!/usr/bin/env bash
# Usage: run-cross-tests.sh ARCH    (ARCH: i386, s390x or arm64)
#
# Builds the tree with its tests for another Debian architecture with Debian's
# cross compiler and runs every test under qemu-user, in build-cross-ARCH/.
# The target's libraries come from the mirror as .debs unpacked into a
# sysroot there, through an apt configuration of its own: the machine's apt
# and dpkg state stay as they are (no foreign architecture is added, so the
# mirror's suites need not all carry that architecture).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

arch=${1:-}
case $arch in
i386) triplet=i686-linux-gnu ;;
s390x) triplet=s390x-linux-gnu ;;
arm64) triplet=aarch64-linux-gnu ;;
*)
    echo "Usage: $0 i386|s390x|arm64"
    exit 2
    ;;
esac

# On the build host: the cross compiler, the emulator (run by ctest, so no
# binfmt registration is needed), and the host programs the tests start.
ensure_packages cmake make pkg-config "g++-$triplet" qemu-user xvfb x11-apps openbox

# The target's side of what the tree links, with everything it depends on.
target_packages=(libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev libstb-dev
    libsdl2-image-dev libfreeimage-dev libx11-dev libgl1-mesa-dri)

work=$PWD/build-cross-$arch
apt_dir=$work/apt
sysroot=$work/sysroot
mkdir -p "$apt_dir/debs"
private_apt "$apt_dir" "$arch"
echo "Reading the mirror's $arch package lists"
apt-get update -qq
# A simulated install from nothing lists each package of the closure once, as
# "Inst name (version ...". The versions are the ones this list offers.
apt-get -s install "${target_packages[@]}" | sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1=\2/p' |
    sort >"$apt_dir/closure"
unset APT_CONFIG

# Unpacked again only when the closure changed.
if ! cmp -s "$apt_dir/closure" "$sysroot.closure" 2>/dev/null; then
    echo "Fetching and unpacking $(wc -l <"$apt_dir/closure") packages for $arch"
    (cd "$apt_dir/debs" && APT_CONFIG=$apt_dir/apt.conf xargs -a "$apt_dir/closure" apt-get download -qq)
    rm -rf "$sysroot" "$sysroot.closure"
    mkdir -p "$sysroot"
    while IFS='=' read -r name version; do
        # File names carry the version with the epoch's colon escaped.
        dpkg-deb -x "$apt_dir/debs/${name}_${version//:/%3a}_$arch.deb" "$sysroot" 2>/dev/null ||
            dpkg-deb -x "$apt_dir/debs/${name}_${version//:/%3a}_all.deb" "$sysroot"
    done <"$apt_dir/closure"
    cp "$apt_dir/closure" "$sysroot.closure"
fi

# The workflow preset of dist/linux/presets.json: the toolchain, the sysroot
# above, the build in $work/build and ctest with the emulator's longer
# timeout. Tests that cannot run under the emulator skip themselves; ctest
# lists them after its run, each with its reason.
status=0
CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs cmake --workflow --preset "cross-$arch" ||
    status=$?
exit $status
