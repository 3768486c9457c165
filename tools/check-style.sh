#!/usr/bin/env bash
# Checks that every relative link of the Markdown files leads somewhere, that
# every C++ file follows .clang-format, that every translation unit passes
# .clang-tidy and that every shell script passes shellcheck; exits non-zero
# on any difference or finding.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

# clang-tidy reads the compile commands of a configured build with the
# tests, benchmarks and fuzz harnesses on, so it needs what that
# configuration finds and the headers they include; clang-tidy's package
# brings run-clang-tidy, which needs python3, as the link check does; git
# lists the files.
ensure_packages "${tree_packages[@]}" clang clang-format clang-tidy python3 git shellcheck

# Links first: they take a moment, and docs change without any build. It
# prints each broken link and exits non-zero on any.
python3 tools/check-links.py

# Every C++ file of the tree, tracked or new; ignored build directories are
# left out, and so is a tracked file deleted in the work tree.
sources=()
while IFS= read -r -d '' file; do
    sources+=("$file")
done < <(tree_files '*.cpp' '*.h')
echo "clang-format: ${#sources[@]} files"
if ! clang-format --dry-run --Werror "${sources[@]}"; then
    echo "clang-format: the files above differ from .clang-format (clang-format -i fixes them)"
    exit 1
fi

# The compile commands come from clang: GCC builds C++17 without a -std flag,
# which clang-tidy would then parse as its own default, C++14.
dir=build-tidy
mkdir -p "$dir"
if ! cmake --preset tidy >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log"
    exit 1
fi
echo "clang-tidy: $(grep -c '"file"' "$dir/compile_commands.json") translation units"
# run-clang-tidy runs one clang-tidy per unit, in parallel, and colours its
# output; the colours, its echo of each command line and the per-unit count
# of suppressed warnings from system headers are left out of the log.
if ! run-clang-tidy -p "$dir" -quiet -j "$jobs" 2>&1 | sed -u 's/\x1b\[[0-9;]*m//g' |
    { grep -Ev '^(/usr/bin/)?clang-tidy(-[0-9]+)? |^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$' || true; }; then
    echo "clang-tidy: findings above (see .clang-tidy for the checks and why)"
    exit 1
fi

# Every shell script of the tree: the *.sh files and those whose first line
# names a shell; sources followed from where the scripts source them.
scripts=()
while IFS= read -r -d '' file; do
    if [[ $file == *.sh ]] || head -n1 "$file" | grep -qE '^#!.*[/ ](ba)?sh$'; then
        scripts+=("$file")
    fi
done < <(tree_files)
echo "shellcheck: ${#scripts[@]} scripts"
if ! shellcheck --external-sources --severity=warning "${scripts[@]}"; then
    echo "shellcheck: findings above"
    exit 1
fi
echo "links, clang-format, clang-tidy and shellcheck: no findings"
