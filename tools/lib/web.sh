# shellcheck shell=bash
# Sourced, after tools/lib/common.sh, by the scripts that build for the browser:
# the Emscripten set-up they share. The variables it sets are for those
# scripts.
# shellcheck disable=SC2034

# Emscripten, CMake, the source package's unpacker (dpkg-dev), zip for the
# package; libsdl2-dev says which SDL version the Linux build has.
ensure_packages cmake make libsdl2-dev dpkg-dev emscripten node-acorn zip python3
# Debian's emcc runs node with Debian's acorn, which a node from elsewhere
# on PATH does not find on its own.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
web_toolchain=$PWD/cmake/toolchains/web.cmake
jobs=${JOBS:-$(nproc)}

# Builds SDL 2 for Emscripten into the given folder, unless the folder holds
# the build of the Linux build's SDL version already, made the same way (its
# .version stamp). SDL's error texts name its source files: the source
# folder's path is left out of them, so that builds in two folders give the
# same bytes.
ensure_web_sdl() {
    local sdl=$1 version stamp
    version=$(installed_version libsdl2-dev)
    stamp="$version, source paths mapped"
    if [ "$(cat "$sdl.version" 2>/dev/null)" = "$stamp" ]; then
        return
    fi
    local work=$sdl-source
    rm -rf "$work"
    fetch_sdl_source "$work" "$version"
    echo "Building SDL $version for Emscripten"
    rm -rf "$sdl" "$sdl.version"
    # sdl_source_dir: set by fetch_sdl_source.
    # shellcheck disable=SC2154
    cmake -S "$sdl_source_dir" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$web_toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$sdl" \
        -DCMAKE_C_FLAGS="-ffile-prefix-map=$sdl_source_dir=SDL" >"$work/configure.log"
    cmake --build "$work/build" -j"$jobs" >"$work/build.log"
    cmake --install "$work/build" >"$work/install.log"
    echo "$stamp" >"$sdl.version"
}

# Builds the tree with its tests and the benchmarks that the web build has
# into the folder $2, against the SDL in the folder $1, with GoogleTest and stb
# built beside it; the tests run under node.
build_web_tree() {
    local sdl build libs
    sdl=$(realpath -m "$1")
    build=$(realpath -m "$2")
    libs=$(dirname "$build")/test-libs
    # Without threads, as SDL is built here: threads in wasm need a page that
    # the browser isolates from other sites.
    ensure_test_libs "$libs" "$web_toolchain" emcc emar Emscripten -Dgtest_disable_pthreads=ON
    cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$web_toolchain" -DEARTH_WEB_PREFIX="$sdl;$libs" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEARTH_BUILD_TESTS=ON -DEARTH_BUILD_BENCHMARKS=ON \
        -DEARTH_INSTALL=OFF >"$build.configure.log"
    cmake --build "$build" -j"$jobs" --target "${web_test_programs[@]}" globe_bench \
        first_frame_peer
}

# The test programs that run under node, and why the others cannot.
web_test_programs=(file_test display_test draw_test tga_reader_test tga_writer_test tga_save_test
    globe_test texture_test tga_compat_test)
web_left_out=(
    "viewer_test: starts the viewer as a child process and watches its window"
    "tga_hostile_test: loads each hostile file in a child process"
    "tga_threads_test: threads in wasm need a page the browser isolates; node runs this build without them"
    "Subproject.BuildsAndLinksTheLibraries: configures another project on the build host"
)
