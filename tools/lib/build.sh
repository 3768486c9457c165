# shellcheck shell=bash
# Part of tools/lib/common.sh, which sources it: the tree's files, its
# builds and what their tests skipped. common.sh sets $jobs.
# shellcheck disable=SC2154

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
    cmake --build "$work/googletest" -j"$jobs" >>"$work/googletest.log"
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

# Builds SDL 2 for another target into the folder $1 with the CMake toolchain
# $2, naming the target $3 in its messages; further arguments go to SDL's
# configuration. The source is Debian's libsdl2 of the version the Linux
# build has (fetch_sdl_source), the build is stripped, and the paths of the
# source and build folders are mapped to fixed names in what the compiler
# records (SDL's error texts name its source files), so that builds in two
# folders give the same bytes. Built again only when the version, the
# toolchain file or those arguments change (the folder's .version stamp).
ensure_sdl() {
    local sdl=$1 toolchain=$2 target=$3
    shift 3
    local version stamp work=$sdl-source
    version=$(installed_version libsdl2-dev)
    stamp="$version, toolchain $(sha256sum <"$toolchain" | cut -c1-16), paths mapped, stripped${*:+, $*}"
    if [ "$(cat "$sdl.version" 2>/dev/null)" = "$stamp" ]; then
        return
    fi
    rm -rf "$work"
    fetch_sdl_source "$work" "$version"
    echo "Building SDL $version for $target"
    rm -rf "$sdl" "$sdl.version"
    # sdl_source_dir: set by fetch_sdl_source.
    # shellcheck disable=SC2154
    cmake -S "$sdl_source_dir" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$sdl" \
        -DCMAKE_C_FLAGS="-ffile-prefix-map=$sdl_source_dir=SDL -ffile-prefix-map=$work/build=SDL-build" \
        "$@" >"$work/configure.log"
    cmake --build "$work/build" -j"$jobs" >"$work/build.log"
    cmake --install "$work/build" --strip >"$work/install.log"
    echo "$stamp" >"$sdl.version"
}

# Builds again elsewhere and compares: copies the files of the checkout in
# the current directory (tree_files) into a deep folder under $2, as a git
# checkout of its own made under umask 002 (group-writable), and there, a
# second later at least, under umask 002 and another time zone, runs the
# script $3 of the copy with the output folder $2/out, its output kept in
# $2/build.log. Then each file named after "--" (a path under the output
# folder) must be the same byte for byte in $1, the first build's output
# folder, and in $2/out. Before "--", "--reuse PATH" copies PATH of $1 into
# $2/out first (a dependency built once, such as SDL; the compared files
# must then not depend on where it was built). Returns non-zero when the
# second build fails or a file differs.
build_elsewhere_and_compare() {
    local first=$1 second=$2 script=$3
    shift 3
    local copy=$second/a/copy/in/another/folder/earth
    rm -rf "$second"
    mkdir -p "$copy" "$second/out"
    while [ "$1" = --reuse ]; do
        cp -a "$first/$2" "$second/out/"
        shift 2
    done
    [ "$1" = -- ] && shift
    tree_files . | tar --null --files-from=- --create --file=- | tar --extract --file=- --directory="$copy"
    chmod -R g+w "$copy"
    git -C "$copy" init --quiet
    git -C "$copy" add --all
    sleep 1
    echo "Building a second time, in $copy"
    if ! (cd "$copy" && umask 0002 && TZ=Pacific/Kiritimati "$copy/$script" "$second/out") \
        >"$second/build.log" 2>&1; then
        cat "$second/build.log"
        echo "FAILED: the second build, $script in $copy"
        return 1
    fi
    local file status=0
    for file in "$@"; do
        if cmp -s "$first/$file" "$second/out/$file"; then
            echo "the same in both builds: $file"
        else
            echo "FAILED: two builds give two different $file"
            if command -v diffoscope >/dev/null; then
                diffoscope --text - "$first/$file" "$second/out/$file" | head -n 200 || true
            else
                cmp "$first/$file" "$second/out/$file" | head -n 5 || true
            fi
            status=1
        fi
    done
    return $status
}
