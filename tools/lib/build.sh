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

# Configures and builds the tree in the given directory; further arguments go
# to the configuration.
build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" "$@"
    cmake --build "$dir" -j"$jobs"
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
