#!/usr/bin/env bash
# Usage: tools/run-autopkgtest.sh [PACKAGES]
#
# Runs the packages' autopkgtests (debian/tests) on what
# tools/make-packages.sh left in PACKAGES (build-deb/packages by default), in
# the clean Debian 12 root of tools/lib/clean-root.sh, never on this machine's
# system: autopkgtest runs inside that root with its null server, installs the
# built packages there and gives each test only what its Depends bring in. The
# root is unpacked into PACKAGES/../autopkgtest/root, autopkgtest's results
# are left in PACKAGES/../autopkgtest/output/results. Needs root or sudo.
set -euo pipefail
packages=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../build-deb/packages}" && pwd)
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

changes=$(the_one "$packages" .changes)
work=$(dirname "$packages")/autopkgtest
unpack_clean_root "$work"
status=0
run_in_root "$work" "$packages" 'autopkgtest --output-dir /output/results "/packages/$1" -- null' \
    "$(basename "$changes")" || status=$?
if [ -f "$work/output/results/summary" ]; then
    echo "autopkgtest's summary:"
    cat "$work/output/results/summary"
fi
if [ "$status" -ne 0 ]; then
    echo "autopkgtest ended with status $status (see $work/output/results)"
    exit 1
fi
