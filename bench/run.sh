#!/usr/bin/env bash
# Builds the codec benchmark and runs it: the TGA reader and writer side by
# side with stb_image, SDL_image and FreeImage. Arguments go to codec_bench
# (--rounds N, --children N, --sizes WxH,WxH, --decode-only, --encode-only).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

ensure_packages "${tree_packages[@]}"
cmake --preset release >/dev/null
cmake --build --preset release -j"$jobs" --target codec_bench >/dev/null
echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) CPUs," \
    "$(uname -sr), transparent huge pages $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo unknown)"
exec build/bench/codec_bench "$@"
