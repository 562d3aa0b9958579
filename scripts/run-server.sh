#!/usr/bin/env bash
# Sets up, builds and starts the server on its default display (the first
# free display number from 1), printing the display it took.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup-deps.sh"
"$here/scripts/build.sh" "$here/build"
displayfile=$(mktemp -u /tmp/qzgfxsvr-display.XXXXXX)
"$here/build/qzgfxsvr" -file "$displayfile" &
server=$!
trap 'kill -TERM $server 2>/dev/null; wait $server; rm -f "$displayfile"' INT TERM
for _ in $(seq 1 100); do
  [ -s "$displayfile" ] && break
  kill -0 $server 2>/dev/null || { wait $server; exit $?; }
  sleep 0.1
done
echo "qzgfxsvr is serving DISPLAY=$(cat "$displayfile")"
wait $server
