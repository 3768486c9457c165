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

# Installs those of the given Debian packages that are not installed yet,
# through sudo when not run as root.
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
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "Missing packages: ${missing[*]} (no apt-get here: install them by hand)" >&2
        exit 1
    fi
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "Missing packages: ${missing[*]} (run as root, or install sudo)" >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    echo "Installing ${missing[*]}"
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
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
