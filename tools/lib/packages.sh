# shellcheck shell=bash
# Part of tools/lib/common.sh, which sources it: installing and querying Debian
# packages (run as root or through sudo), the private apt configuration that
# downloads leave the machine's apt state alone with, and Debian's SDL source.
# The variables it sets are for the scripts.
# shellcheck disable=SC2034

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
    # Another install running on the machine holds dpkg's lock: wait for it.
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 "$@"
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
