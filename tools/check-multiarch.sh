#!/usr/bin/env bash
# Usage: tools/check-multiarch.sh
#
# Checks the scripts' package queries on a machine with a foreign architecture
# installed, as a developer's machine often is (i386 for Wine, arm64 for cross
# builds): in the clean Debian 12 root of tools/lib/clean-root.sh, with i386
# added and libsdl2-dev installed for both architectures, the version query
# names the native package once, ensure_packages finds what is installed and
# installs nothing, and Debian's SDL source is fetched for that version. The
# root is unpacked into build-multiarch/. Needs root or sudo.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

work=$PWD/build-multiarch
unpack_clean_root "$work"
# What runs inside the root, with the scripts' library at /packages.
# shellcheck disable=SC2016 # expanded inside the root
check='
    source /packages/common.sh
    dpkg --add-architecture i386
    apt-get update -q
    apt-get install -y -q libsdl2-dev libsdl2-dev:i386 >/output/install.log
    native=$(dpkg-query -W -f "\${Version}" "libsdl2-dev:$(dpkg --print-architecture)")
    version=$(installed_version libsdl2-dev)
    if [ "$version" != "$native" ]; then
        echo "FAIL: installed_version libsdl2-dev gave \"$version\", not \"$native\""
        exit 1
    fi
    ensured=$(ensure_packages libsdl2-dev libsdl2-dev:i386 libsdl2-2.0-0 2>&1)
    if [ -n "$ensured" ]; then
        echo "FAIL: ensure_packages tried to install what is installed: $ensured"
        exit 1
    fi
    fetch_sdl_source /tmp/sdl "$version" >/output/fetch.log 2>&1
    if [ ! -f "$sdl_source_dir/CMakeLists.txt" ]; then
        echo "FAIL: no SDL source in $sdl_source_dir"
        exit 1
    fi
    echo "With i386 installed too: libsdl2-dev $version found once, nothing installed again, its source fetched"
'
# shellcheck disable=SC2016 # the root's sh expands it
run_in_root "$work" "$PWD/tools/lib" 'bash -euo pipefail -c "$1"' "$check"
