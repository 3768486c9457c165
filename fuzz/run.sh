#!/usr/bin/env bash
# Fuzzes the TGA reader with AFL++ under AddressSanitizer and
# UndefinedBehaviorSanitizer.
#   fuzz/run.sh [SECONDS] [INSTANCES]
# Findings land in build-fuzz/out/*/crashes and */hangs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
instances=${2:-1}

for tool in afl-fuzz afl-clang-fast++ cmake; do
    command -v "$tool" > /dev/null || { echo "missing $tool (Debian: afl++ cmake)"; exit 1; }
done

export AFL_USE_ASAN=1 AFL_USE_UBSAN=1
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=afl-clang-fast++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DEARTH_BUILD_TESTS=ON -DEARTH_SANITIZE=ON > /dev/null
cmake --build build-fuzz --target tga_fuzz -j"$(nproc)" > /dev/null

export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1
# The reader prints its one line to standard output; keep it off the terminal.
common=(-i fuzz/seeds -o build-fuzz/out -x fuzz/tga.dict -m none -t 1000 -V "$seconds")
pids=()
afl-fuzz "${common[@]}" -M main -- build-fuzz/fuzz/tga_fuzz @@ > build-fuzz/fuzz-main.log 2>&1 &
pids+=($!)
for ((k = 1; k < instances; ++k)); do
    afl-fuzz "${common[@]}" -S "worker$k" -- build-fuzz/fuzz/tga_fuzz @@ \
        > "build-fuzz/fuzz-worker$k.log" 2>&1 &
    pids+=($!)
done
wait "${pids[@]}" || true

afl-whatsup -s build-fuzz/out || true
echo "crashes: $(find build-fuzz/out -path '*/crashes/id:*' | wc -l)"
echo "hangs:   $(find build-fuzz/out -path '*/hangs/id:*' | wc -l)"
