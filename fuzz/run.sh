#!/usr/bin/env bash
# Fuzzes the TGA reader or writer with AFL++ under AddressSanitizer and
# UndefinedBehaviorSanitizer.
#   fuzz/run.sh [read|write] [SECONDS] [INSTANCES]
# The reader (the default) loads hostile files, starting from fuzz/seeds;
# the writer saves pictures that its input describes and requires them
# back, starting from fuzz/write_seeds. Findings land in
# build-fuzz/out/*/crashes and */hangs for the reader, build-fuzz/out-write/
# for the writer.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

target="read"
if [ $# -gt 0 ] && { [ "$1" = read ] || [ "$1" = write ]; }; then
    target=$1
    shift
fi
seconds=${1:-600}
instances=${2:-1}

# AFL++ with clang's sanitizer runtimes, and what the fuzz preset's
# configuration finds (the whole tree's, as every preset has it).
ensure_packages "${tree_packages[@]}" afl++ libclang-rt-14-dev

if [ "$target" = read ]; then
    binary=tga_fuzz
    out=build-fuzz/out
    inputs=(-i fuzz/seeds -x fuzz/tga.dict)
else
    binary=tga_write_fuzz
    out=build-fuzz/out-write
    inputs=(-i fuzz/write_seeds)
fi

export AFL_USE_ASAN=1 AFL_USE_UBSAN=1
cmake --preset fuzz > /dev/null
cmake --build build-fuzz --target "$binary" -j"$jobs" > /dev/null

export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1
# The reader prints its one line to standard output; keep it off the terminal.
common=("${inputs[@]}" -o "$out" -m none -t 1000 -V "$seconds")
log=build-fuzz/fuzz-$target
pids=()
afl-fuzz "${common[@]}" -M main -- "build-fuzz/fuzz/$binary" @@ > "$log-main.log" 2>&1 &
pids+=($!)
for ((k = 1; k < instances; ++k)); do
    afl-fuzz "${common[@]}" -S "worker$k" -- "build-fuzz/fuzz/$binary" @@ \
        > "$log-worker$k.log" 2>&1 &
    pids+=($!)
done
wait "${pids[@]}" || true

# afl-whatsup leaves out fuzzers that have ended, so read their last stats.
for stats in "$out"/*/fuzzer_stats; do
    awk -F' *: *' -v name="$(basename "$(dirname "$stats")")" '
        { value[$1] = $2 }
        END { printf "%s: %s execs in %s s, corpus %s, edges %s of %s (%s), crashes %s, hangs %s\n",
              name, value["execs_done"], value["run_time"], value["corpus_count"],
              value["edges_found"], value["total_edges"], value["bitmap_cvg"],
              value["saved_crashes"], value["saved_hangs"] }' "$stats"
done
echo "crashes: $(find "$out" -path '*/crashes/id:*' | wc -l)"
echo "hangs:   $(find "$out" -path '*/hangs/id:*' | wc -l)"
