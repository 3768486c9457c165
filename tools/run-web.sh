#!/usr/bin/env bash
# Usage: tools/run-web.sh [PORT]
#
# Builds the web page (tools/make-web.sh, in build-web/) and serves the
# files of its zip on 127.0.0.1:PORT (8000 by default) until interrupted
# (Ctrl-C), saying which address to open; compressed for browsers that take
# gzip. The server holds the files in memory, so a later build changes
# nothing under a running one. A port in use is said in one line, before
# anything is built, and the status is 1.
set -euo pipefail
port=${1:-8000}
case $port in
'' | *[!0-9]*)
    echo "Usage: $0 [PORT]"
    exit 2
    ;;
esac
if [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
    echo "Usage: $0 [PORT], a port from 1 to 65535"
    exit 2
fi
cd "$(dirname "${BASH_SOURCE[0]}")/.."
python3 tools/lib/web_server.py "$port"
tools/make-web.sh build-web
exec python3 tools/lib/web_server.py "$port" build-web/packages/earth-*-web.zip
