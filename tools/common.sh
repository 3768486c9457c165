# shellcheck shell=bash
# Sourced by the scripts in tools/: the set-up they share. The variables it
# sets are for those scripts.
# shellcheck disable=SC2034

# What configuring the tree finds, by what it builds. The viewer and its
# libraries: the compiler and build tools and SDL 2.
build_packages=(cmake make g++ libsdl2-dev)
# The tests (EARTH_BUILD_TESTS): GoogleTest and GoogleMock, stb found
# through pkg-config, and SDL_image, which the compatibility test also reads
# our files with where it is installed.
test_packages=(libgtest-dev libgmock-dev pkg-config libstb-dev libsdl2-image-dev)
# The benchmarks (EARTH_BUILD_BENCHMARKS), beside the tests' packages: Google
# Benchmark, FreeImage and the X client library of the first-frame probe.
bench_packages=(libbenchmark-dev libfreeimage-dev libx11-dev)
# What the presets configure: all of it (the fuzz harnesses need nothing
# more).
tree_packages=("${build_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}")

# Sets $sudo to what runs a command as root: nothing for root, sudo for
# others; without sudo, says that what $1 names needs root, and exits.
sudo=()
need_root() {
    if [ "$(id -u)" -eq 0 ]; then
        sudo=()
    elif command -v sudo >/dev/null 2>&1; then
        sudo=(sudo)
    else
        echo "$1 (run as root, or install sudo)" >&2
        exit 1
    fi
}

# Runs apt-get with the given arguments after refreshing its lists, through
# sudo when not run as root; $1 says what it installs, for the messages.
apt_get() {
    local wanted=$1
    shift
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "Missing packages: $wanted (no apt-get here: install them by hand)" >&2
        exit 1
    fi
    need_root "Missing packages: $wanted"
    echo "Installing $wanted"
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@"
}

# The architecture of the machine's own packages. Where foreign ones are
# installed as well (i386 for Wine, arm64 for cross builds), a bare package
# name is ambiguous to dpkg, and it lists a version for each.
native_arch=$(dpkg --print-architecture 2>/dev/null || true)

# Prints the version of the given package as installed for the machine's
# architecture, or for all architectures; nothing when it is not installed
# so. A name that carries an architecture (wine32:i386) is taken as it
# stands.
installed_version() {
    local name=$1 arch=$native_arch
    case $name in
        *:*) arch=${name#*:} name=${name%%:*} ;;
    esac
    dpkg-query -W -f '${Architecture} ${db:Status-Abbrev} ${Version}\n' "$name" 2>/dev/null |
        awk -v arch="$arch" '($1 == arch || $1 == "all") && $2 == "ii" { print $3; exit }'
}

# Installs those of the given Debian packages that are not installed yet.
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        if [ -z "$(installed_version "$package")" ]; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return
    fi
    apt_get "${missing[*]}" install -y "${missing[@]}"
}

# Installs the build dependencies that debian/control in the given tree
# declares, when they are not all met (dpkg-checkbuilddeps, in dpkg-dev).
ensure_build_dependencies() {
    local tree
    tree=$(cd "$1" && pwd)
    if (cd "$tree" && dpkg-checkbuilddeps 2>/dev/null); then
        return
    fi
    apt_get "the build dependencies in $tree/debian/control" build-dep -y "$tree"
}

# Lists, separated by NUL characters, the files of the git checkout in the
# current directory that match the given pathspecs (all when none): tracked
# or new, with ignored ones left out, and so is a tracked file deleted in the
# work tree.
tree_files() {
    local file
    while IFS= read -r -d '' file; do
        if [ -f "$file" ]; then
            printf '%s\0' "$file"
        fi
    done < <(git ls-files -z --cached --others --exclude-standard -- "$@")
}

# Writes an apt configuration of its own into the given folder, for the
# architecture given second, and points APT_CONFIG at it: the machine's keys
# and settings with lists, cache and an empty dpkg status of its own, so that
# a simulated install lists the whole dependency closure and downloads leave
# the machine's apt and dpkg state as they are. A third argument names a
# sources file to read instead of the machine's sources.
private_apt() {
    local folder=$1 arch=$2 sources=${3:-}
    mkdir -p "$folder/state/lists/partial" "$folder/cache/archives/partial" "$folder/source-parts"
    : >"$folder/status"
    cat >"$folder/apt.conf" <<EOF
Dir::State "$folder/state";
Dir::State::status "$folder/status";
Dir::Cache "$folder/cache";
APT::Architecture "$arch";
APT::Architectures { "$arch"; };
APT::Install-Recommends "false";
# The downloads go to a folder of this build, which apt's own user may not write.
APT::Sandbox::User "root";
EOF
    if [ -n "$sources" ]; then
        cat >>"$folder/apt.conf" <<EOF
Dir::Etc::sourcelist "$sources";
Dir::Etc::sourceparts "$folder/source-parts";
EOF
    fi
    export APT_CONFIG=$folder/apt.conf
}

# Fetches Debian's source of libsdl2 at the given version (the one this
# machine's libsdl2-dev has: installed_version libsdl2-dev) into the folder
# $1, from the mirror that apt lists it in, through a private apt
# configuration; apt checks the files against the mirror's signed index
# before dpkg-source unpacks them and applies Debian's patches. Sets
# sdl_source_dir to the unpacked tree.
sdl_source_dir=
fetch_sdl_source() {
    local folder=$1 version=$2 origin uri suite_component
    # The mirror, suite and component that this version comes from, as apt
    # lists it: "500 http://deb.debian.org/debian bookworm/main amd64 Packages".
    origin=$(apt-cache policy "libsdl2-dev:$native_arch" | awk -v version="$version" '
        $1 == version || ($1 == "***" && $2 == version) { found = 1; next }
        found && $2 ~ /:\/\// { print $2, $3; exit }
        found && $1 !~ /^[0-9]+$/ { exit }')
    if [ -z "$origin" ]; then
        echo "No mirror offers the source of libsdl2 $version (the installed libsdl2-dev)" >&2
        exit 1
    fi
    read -r uri suite_component <<<"$origin"
    mkdir -p "$folder/apt"
    echo "deb-src $uri ${suite_component%%/*} ${suite_component#*/}" >"$folder/apt/sources.list"
    (
        private_apt "$folder/apt" "$native_arch" "$folder/apt/sources.list"
        echo "Fetching Debian's libsdl2 $version source from $uri"
        apt-get update -qq
        rm -rf "$folder/src"
        mkdir -p "$folder/src"
        cd "$folder/src" && apt-get source -qq "libsdl2=$version"
    )
    sdl_source_dir=$(find "$folder/src" -mindepth 1 -maxdepth 1 -type d -name 'libsdl2-*')
}

# Builds the tests' libraries for another target into the folder $1, from
# the sources Debian ships: GoogleTest (googletest) with the CMake toolchain
# $2, and stb_image and stb_image_write (libstb-dev) as one static library
# made with the C compiler $3 and the archiver $4, found through the stb.pc
# that it writes, as Debian's libstb has one; $5 names the target in the
# messages, and further arguments go to GoogleTest's configuration. Built
# again only when those packages change.
ensure_test_libs() {
    local libs=$1 toolchain=$2 cc=$3 ar=$4 host=$5 version
    shift 5
    local work=$libs-build
    version="googletest $(installed_version googletest), stb $(installed_version libstb-dev)"
    if [ "$(cat "$libs.version" 2>/dev/null)" = "$version" ]; then
        return
    fi
    echo "Building GoogleTest and stb for $host"
    rm -rf "$libs" "$libs.version" "$work"
    mkdir -p "$work"
    cmake -S /usr/src/googletest -B "$work/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$libs" "$@" >"$work/googletest.log"
    cmake --build "$work/googletest" -j"${JOBS:-$(nproc)}" >>"$work/googletest.log"
    cmake --install "$work/googletest" >>"$work/googletest.log"

    mkdir -p "$libs/include/stb" "$libs/lib/pkgconfig"
    cp /usr/include/stb/stb_image.h /usr/include/stb/stb_image_write.h "$libs/include/stb/"
    printf '#define STB_IMAGE_IMPLEMENTATION\n#include "stb_image.h"\n#define STB_IMAGE_WRITE_IMPLEMENTATION\n#include "stb_image_write.h"\n' \
        >"$work/stb.c"
    "$cc" -O2 -I"$libs/include/stb" -c "$work/stb.c" -o "$work/stb.o"
    "$ar" rcs "$libs/lib/libstb.a" "$work/stb.o"
    cat >"$libs/lib/pkgconfig/stb.pc" <<EOF
prefix=$libs
Name: stb
Description: stb_image and stb_image_write
Version: 0.0
Libs: -L\${prefix}/lib -lstb
Cflags: -I\${prefix}/include/stb
EOF
    echo "$version" >"$libs.version"
}

# Configures and builds the tree in the given directory; further arguments go
# to the configuration.
build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" "$@"
    cmake --build "$dir" -j"$(nproc)"
}

# Prints each skipped test of the ctest run in the given build folder with its
# reason, from ctest's log (ctest shows no output of a skipped test), under
# the heading "Skipped on HOST:".
print_skipped() {
    local folder=$1 host=$2
    echo "Skipped on $host:"
    # Windows programs end their lines with CRLF.
    awk '{ sub(/\r$/, "") }
        /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[^:]*: /, "", name) }
        /^Skipped: / { print "  " name ": " substr($0, 10) }
        /: Skipped$/ { getline; sub(/\r$/, ""); print "  " name ": " $0 }' \
        "$folder/Testing/Temporary/LastTest.log"
}

# Starts a virtual X server on a free display in the background, with its
# display number kept in the given directory, and exports DISPLAY. Its
# process is $xvfb_pid, for stop_process.
xvfb_pid=
start_xvfb() {
    local number_file=$1/display
    # Xvfb picks a free display and writes its number once it accepts clients.
    Xvfb -displayfd 3 -screen 0 1280x1280x24 -nolisten tcp -noreset 3>"$number_file" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$number_file" ] && break
        sleep 0.1
    done
    [ -s "$number_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
    DISPLAY=:$(cat "$number_file")
    export DISPLAY
}

# Ends a background process with the given signal (TERM by default), if it
# still runs, and reaps it.
stop_process() {
    local pid=$1 signal=${2:-TERM}
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -"$signal" "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
}

# Waits, up to the given number of tenths of a second, until the window named
# "Earth" shows more than its black background, leaving its last capture in
# the given file. Fails when the viewer $1 ends or time runs out.
wait_until_drawn() {
    local pid=$1 capture=$2 tenths=$3
    for _ in $(seq "$tenths"); do
        kill -0 "$pid" 2>/dev/null || return 1
        if xwd -name Earth -silent >"$capture" 2>/dev/null &&
            [ "$(convert "xwd:$capture" -format '%[fx:mean>0.05]' info:)" = 1 ]; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Waits up to the given number of tenths of a second for the viewer $1 to
# end; sets viewer_status to its exit status, or to "timeout" after killing
# it.
viewer_status=
await_viewer() {
    local pid=$1 tenths=$2
    viewer_status=timeout
    for _ in $(seq "$tenths"); do
        if ! kill -0 "$pid" 2>/dev/null; then
            viewer_status=0
            wait "$pid" || viewer_status=$?
            return
        fi
        sleep 0.1
    done
    stop_process "$pid" KILL
}

# Asks the viewer to quit (SDL turns SIGTERM into its quit event) and waits
# for it as await_viewer does.
end_viewer() {
    kill -TERM "$1"
    await_viewer "$@"
}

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
