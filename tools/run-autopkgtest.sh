#!/usr/bin/env bash
# Usage: tools/run-autopkgtest.sh [PACKAGES]
#
# Runs the packages' autopkgtests (debian/tests) on what tools/make-packages.sh
# left in PACKAGES (build-deb/packages by default), in a clean Debian 12 root
# of their own, never on this machine's system: autopkgtest runs inside that
# root with its null server, installs the built packages there and gives each
# test only what its Depends bring in. The root (the essential packages, apt,
# autopkgtest and dpkg-dev) is made with mmdebstrap and kept as a tarball in
# ${XDG_CACHE_HOME:-~/.cache}/earth, beside the packages the tests downloaded,
# so that a later run on the same machine need not fetch them again; it is
# made anew when it is a week old or was made another way. Each run unpacks it
# into PACKAGES/../autopkgtest/root and leaves autopkgtest's results in
# PACKAGES/../autopkgtest/results. Mounting and chroot need root (or sudo).
set -euo pipefail
packages=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../build-deb/packages}" && pwd)
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/common.sh

changes=("$packages"/*.changes)
if [ ${#changes[@]} -ne 1 ] || [ ! -f "${changes[0]}" ]; then
    echo "$packages holds no .changes or more than one (tools/make-packages.sh makes one)" >&2
    exit 1
fi
ensure_packages mmdebstrap zstd
need_root "Mounting and entering the test root needs root"

# The root: Debian 12 with its updates, the essential packages, apt and what
# runs the tests; dpkg inside it does not wait for each file to reach the disk
# (the root is thrown away after the run).
mirror=http://deb.debian.org
options=(--variant=apt --include=autopkgtest --include=dpkg-dev --dpkgopt=force-unsafe-io)
sources=("deb $mirror/debian bookworm main" "deb $mirror/debian bookworm-updates main"
    "deb $mirror/debian-security bookworm-security main")
recipe="${options[*]} bookworm ${sources[*]}"
cache=${XDG_CACHE_HOME:-$HOME/.cache}/earth
tarball=$cache/bookworm-autopkgtest.tar.zst
mkdir -p "$cache/archives"
if [ ! -f "$tarball" ] || [ "$(cat "$tarball.recipe" 2>/dev/null)" != "$recipe" ] ||
    [ -n "$(find "$tarball" -mtime +6)" ]; then
    echo "Making the test root $tarball"
    # mmdebstrap picks the format by the name's ending.
    partial=$cache/partial-$(basename "$tarball")
    "${sudo[@]}" rm -f "$tarball" "$tarball.recipe" "$partial"
    "${sudo[@]}" mmdebstrap "${options[@]}" bookworm "$partial" "${sources[@]}"
    "${sudo[@]}" mv "$partial" "$tarball"
    echo "$recipe" >"$tarball.recipe"
fi

work=$(dirname "$packages")/autopkgtest
"${sudo[@]}" rm -rf "$work"
mkdir -p "$work/root" "$work/results"
"${sudo[@]}" tar --zstd --extract --file="$tarball" --directory="$work/root"

# The mounts live in a mount namespace of their own and the processes in a
# process namespace of their own: when autopkgtest ends, both go, with
# whatever a test left running.
enter_root() {
    local root=$1 packages=$2 results=$3 archives=$4 changes_name=$5
    mount --make-rprivate /
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/dev/shm"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount -t tmpfs tmpfs "$root/tmp"
    mkdir -p "$root/packages" "$root/results"
    mount --bind "$packages" "$root/packages"
    mount --bind "$results" "$root/results"
    mount --bind "$archives" "$root/var/cache/apt/archives"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    chroot "$root" sh -c 'apt-get update -q && autopkgtest --output-dir /results "$1" -- null' \
        sh "/packages/$changes_name"
}
status=0
"${sudo[@]}" unshare --mount --pid --fork --kill-child -- \
    bash -c "set -euo pipefail; $(declare -f enter_root); enter_root \"\$@\"" bash \
    "$work/root" "$packages" "$work/results" "$cache/archives" "$(basename "${changes[0]}")" ||
    status=$?
if [ -f "$work/results/summary" ]; then
    echo "autopkgtest's summary:"
    cat "$work/results/summary"
fi
if [ "$status" -ne 0 ]; then
    echo "autopkgtest ended with status $status (see $work/results)"
    exit 1
fi
