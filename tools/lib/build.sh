# shellcheck shell=bash
# Part of tools/common.sh, which sources it: the tree's files, its builds and
# what their tests skipped.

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
