# shellcheck shell=bash
# Sourced, after tools/lib/common.sh (which sets $jobs), by the scripts that
# build for the browser: the functions they share. Sourcing it only defines
# them; web_setup makes the set-up they need.
# shellcheck disable=SC2034,SC2154

# Installs what the web build needs and sets web_toolchain, the toolchain
# file, for the functions below: Emscripten, CMake, the source package's
# unpacker (dpkg-dev), zip for the package; libsdl2-dev says which SDL version
# the Linux build has. The configure flags are in the web presets
# (dist/web/presets.json).
web_setup() {
    ensure_packages cmake make libsdl2-dev dpkg-dev emscripten node-acorn zip python3
    # Debian's emcc runs node with Debian's acorn, which a node from
    # elsewhere on PATH does not find on its own.
    export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
    web_toolchain=$PWD/dist/web/toolchain.cmake
}

# Builds the tests and the benchmarks that the web build has, in
# build-web/tests/ (the web-tests presets), against build-web/sdl/, with
# GoogleTest and stb built in build-web/test-libs/; the tests run under node.
build_web_tests() {
    # Without threads, as SDL is built here: threads in wasm need a page that
    # the browser isolates from other sites.
    ensure_test_libs "$PWD/build-web/test-libs" "$web_toolchain" emcc emar Emscripten \
        -Dgtest_disable_pthreads=ON
    cmake --preset web-tests >build-web/tests.configure.log
    cmake --build --preset web-tests -j"$jobs"
}

# Prints the test programs that are left out on node, and why (the web-tests
# build preset builds the others).
print_web_left_out() {
    echo "Left out on node:"
    printf '  %s\n' \
        "viewer_test: starts the viewer as a child process and watches its window" \
        "tga_hostile_test: loads each hostile file in a child process" \
        "tga_threads_test: threads in wasm need a page the browser isolates; node runs this build without them" \
        "Subproject.BuildsAndLinksTheLibraries: configures another project on the build host"
}
