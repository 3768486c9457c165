#!/usr/bin/env bash
# Usage: tools/run-web.sh [PORT]
#
# Builds the web page (tools/make-web.sh, in build-web/) and serves the
# files of its zip on 127.0.0.1:PORT (8000 by default) until interrupted,
# saying which address to open.
set -euo pipefail
port=${1:-8000}
case $port in
'' | *[!0-9]*)
    echo "Usage: $0 [PORT]"
    exit 2
    ;;
esac
cd "$(dirname "${BASH_SOURCE[0]}")/.."
tools/make-web.sh build-web
site=$PWD/build-web/site
rm -rf "$site"
mkdir -p "$site"
python3 -m zipfile -e build-web/packages/earth-*-web.zip "$site"
folder=$(find "$site" -mindepth 1 -maxdepth 1 -type d)
echo "Open http://127.0.0.1:$port/ in a web browser (Ctrl-C stops the server)"
exec python3 -m http.server --bind 127.0.0.1 --directory "$folder" "$port"
