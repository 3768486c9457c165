# shellcheck shell=bash
# Part of tools/lib/common.sh, which sources it, after packages.sh: the clean
# Debian 12 root that the packages are checked in, unpacked and entered.
# need_root (packages.sh) sets $sudo.
# shellcheck disable=SC2154

# The clean Debian 12 root that the packages are checked in, away from this
# machine's system: Debian 12 with its updates, the essential packages, apt,
# dpkg-dev and autopkgtest, made by mmdebstrap and kept as a tarball in
# ${XDG_CACHE_HOME:-~/.cache}/earth beside the packages that runs in it
# download, so that a later run on the same machine need not fetch them
# again; it is made anew when it is a week old or was made another way. dpkg
# inside it does not wait for each file to reach the disk: every run unpacks
# a fresh copy and throws it away. Mounting and chroot need root.
root_cache=${XDG_CACHE_HOME:-$HOME/.cache}/earth

# Prints the one file of the given packages folder whose name ends in the
# given way (.dsc, .changes), or says that there is none or more than one and
# exits.
the_one() {
    local folder=$1 ending=$2 files
    files=("$folder"/*"$ending")
    if [ ${#files[@]} -ne 1 ] || [ ! -f "${files[0]}" ]; then
        echo "$folder holds no $ending or more than one (tools/make-packages.sh makes one)" >&2
        exit 1
    fi
    echo "${files[0]}"
}

# Empties the given folder and unpacks a fresh copy of the root into its
# root/, making the tarball when needed, beside an empty output/.
unpack_clean_root() {
    local work=$1
    ensure_packages mmdebstrap zstd
    need_root "Mounting and entering the clean Debian 12 root"
    local mirror=http://deb.debian.org
    local options=(--variant=apt --include=autopkgtest --include=dpkg-dev
        --dpkgopt=force-unsafe-io)
    local sources=("deb $mirror/debian bookworm main" "deb $mirror/debian bookworm-updates main"
        "deb $mirror/debian-security bookworm-security main")
    local recipe="${options[*]} bookworm ${sources[*]}"
    local tarball=$root_cache/bookworm.tar.zst
    mkdir -p "$root_cache/archives"
    if [ ! -f "$tarball" ] || [ "$(cat "$tarball.recipe" 2>/dev/null)" != "$recipe" ] ||
        [ -n "$(find "$tarball" -mtime +6)" ]; then
        echo "Making the clean root $tarball"
        # mmdebstrap picks the format by the name's ending.
        local partial
        partial=$root_cache/partial-$(basename "$tarball")
        "${sudo[@]}" rm -f "$tarball" "$tarball.recipe" "$partial"
        "${sudo[@]}" mmdebstrap "${options[@]}" bookworm "$partial" "${sources[@]}"
        "${sudo[@]}" mv "$partial" "$tarball"
        echo "$recipe" >"$tarball.recipe"
    fi
    "${sudo[@]}" rm -rf "$work"
    mkdir -p "$work/root" "$work/output"
    "${sudo[@]}" tar --zstd --extract --file="$tarball" --directory="$work/root"
}

# Runs, as root inside the root that unpack_clean_root unpacked in the folder
# $1, the sh command line $3 with the further arguments as its $1...; the
# packages folder $2 is /packages there, read only, and $1/output is
# /output. The mounts live in a mount namespace of their own and the
# processes in a process namespace of their own: when the command ends, both
# go, with whatever it left running.
run_in_root() {
    local root=$1/root output=$1/output packages=$2
    shift 2
    # shellcheck disable=SC2317 # runs in the namespaces
    enter_root() {
        local root=$1 packages=$2 output=$3 archives=$4 command=$5
        shift 5
        mount --make-rprivate /
        mount --rbind /dev "$root/dev"
        mount -t tmpfs tmpfs "$root/dev/shm"
        mount -t proc proc "$root/proc"
        mount --rbind /sys "$root/sys"
        mount -t tmpfs tmpfs "$root/tmp"
        mkdir -p "$root/packages" "$root/output"
        mount --bind "$packages" "$root/packages"
        mount -o remount,bind,ro "$root/packages"
        mount --bind "$output" "$root/output"
        mount --bind "$archives" "$root/var/cache/apt/archives"
        cp /etc/resolv.conf "$root/etc/resolv.conf"
        chroot "$root" env DEBIAN_FRONTEND=noninteractive sh -c "set -e; apt-get update -q; $command" \
            sh "$@"
    }
    "${sudo[@]}" unshare --mount --pid --fork --kill-child -- \
        bash -c "set -euo pipefail; $(declare -f enter_root); enter_root \"\$@\"" bash \
        "$root" "$packages" "$output" "$root_cache/archives" "$@"
}
