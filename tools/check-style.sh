#!/usr/bin/env bash
# Checks that every C++ file follows .clang-format and that every translation
# unit passes .clang-tidy; exits non-zero on any difference or finding.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/common.sh

# clang-tidy reads the compile commands of a configured build with tests on,
# so it needs what that configuration finds and the headers the tests
# include; python3 reads the compile commands and git lists the files.
ensure_packages "${tree_packages[@]}" clang clang-format clang-tidy python3 git

# Every C++ file of the tree, tracked or new; ignored build directories are
# left out, and so is a tracked file deleted in the work tree.
sources=()
while IFS= read -r -d '' file; do
    if [ -f "$file" ]; then
        sources+=("$file")
    fi
done < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')
echo "clang-format: ${#sources[@]} files"
if ! clang-format --dry-run --Werror "${sources[@]}"; then
    echo "clang-format: the files above differ from .clang-format (clang-format -i fixes them)"
    exit 1
fi

# The compile commands come from clang: GCC builds C++17 without a -std flag,
# which clang-tidy would then parse as its own default, C++14.
dir=build-tidy
mkdir -p "$dir"
if ! cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DEARTH_BUILD_TESTS=ON >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log"
    exit 1
fi
units=()
while IFS= read -r -d '' file; do
    units+=("$file")
done < <(python3 -c '
import json, sys
for entry in json.load(open(sys.argv[1])):
    print(entry["file"], end="\0")
' "$dir/compile_commands.json")
echo "clang-tidy: ${#units[@]} translation units"
# One clang-tidy per unit, in parallel; the per-unit count of suppressed
# warnings from system headers is left out of the log.
if ! printf '%s\0' "${units[@]}" |
    xargs -0 -n1 -P"$(nproc)" clang-tidy -p "$dir" --quiet 2>&1 |
    { grep -Ev '^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$' || true; }; then
    echo "clang-tidy: findings above (see .clang-tidy for the checks and why)"
    exit 1
fi
echo "clang-format and clang-tidy: no findings"
