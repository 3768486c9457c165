# shellcheck shell=bash
# Part of tools/lib/common.sh, which sources it: a virtual X server and the
# viewer in it, started, watched and ended. The variables it sets are for the
# scripts; common.sh sets $jobs and $build_packages.
# shellcheck disable=SC2034,SC2154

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

# Builds the viewer alone in the folder $1: configured through the release
# preset without the tests (whose packages running the viewer does not
# need), and only when it never was, so that a build with the tests stays
# one.
build_viewer() {
    local dir=$1
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake --preset release -B "$dir" -DEARTH_BUILD_TESTS=OFF
    fi
    cmake --build "$dir" --target earth -j"$jobs"
}

# The viewer under a virtual X server, for the scripts that watch it
# (memcheck.sh, soak.sh, screenshot.sh): installs what that takes, builds the
# viewer alone in $EARTH_BUILD_DIR (build/ by default; build_viewer), starts a
# virtual X server (start_xvfb) with its display number in the folder $1, and
# in it the viewer on the shipped texture with SDL's X11 driver, through the
# command the further arguments give (valgrind and its options, env and
# settings; none to start it bare). Its standard output and error go to
# $1/stdout and $1/stderr; its process is $viewer. At exit the viewer (if it
# still runs) and the X server are ended and the folder $1 removed.
viewer=
viewer_work=
start_viewer_under_xvfb() {
    viewer_work=$1
    shift
    ensure_packages "${build_packages[@]}" xvfb libgl1-mesa-dri xdotool x11-apps imagemagick
    local build_dir=${EARTH_BUILD_DIR:-build}
    build_viewer "$build_dir"
    local binary
    binary=$(cd "$build_dir" && pwd)/earth
    trap stop_viewer_under_xvfb EXIT
    start_xvfb "$viewer_work"
    (cd assets && SDL_VIDEODRIVER=x11 exec "$@" "$binary") \
        >"$viewer_work/stdout" 2>"$viewer_work/stderr" &
    viewer=$!
}

# What start_viewer_under_xvfb leaves to do at exit.
stop_viewer_under_xvfb() {
    stop_process "$viewer" KILL
    stop_process "$xvfb_pid"
    rm -rf "$viewer_work"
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
