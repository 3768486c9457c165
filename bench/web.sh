#!/usr/bin/env bash
# Usage: bench/web.sh [ROUNDS]
#
# The viewer's speed on the web, in build-web/ (as tools/run-web-tests.sh
# builds it): globe_bench under node, BuildProjection and DrawGlobe against
# the plain loops; then the first frame of the page in headless Chromium
# against a bare SDL page of the same size, interleaved.
set -euo pipefail
rounds=${1:-15}
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh
source tools/lib/web.sh
web_setup
ensure_packages chromium googletest libstb-dev pkg-config

work=$PWD/build-web
tools/make-web.sh "$work" >/dev/null
build_web_tests >/dev/null
site=$work/site
rm -rf "$site"
python3 -m zipfile -e "$work"/packages/earth-*-web.zip "$site"

echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) CPUs," \
    "node $(node --version), $(chromium --version 2>/dev/null)"
node "$work/tests/bench/globe_bench.js" "$rounds"
python3 bench/web_first_frame.py "$site"/earth-*-web "$work/tests/bench" "$rounds"
