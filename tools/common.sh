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

# Installs those of the given Debian packages that are not installed yet.
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        if ! dpkg -s "$package" 2>/dev/null | grep -q '^Status: install ok installed$'; then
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

# Configures and builds the tree in the given directory; further arguments go
# to the configuration.
build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" "$@"
    cmake --build "$dir" -j"$(nproc)"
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

# Asks the viewer to quit (SDL turns SIGTERM into its quit event) and waits
# up to the given number of tenths of a second; sets viewer_status to its exit
# status, or to "timeout" after killing it.
viewer_status=
end_viewer() {
    local pid=$1 tenths=$2
    kill -TERM "$pid"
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
