#!/usr/bin/env bash
# Installs what is missing, builds, starts the reference server on 127.0.0.1
# port 1235 in the background and then Pinwell; the server stops with Pinwell.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

pinwell_install_missing
pinwell_build build

server_pid=
if [ -x build/tools/pinwell-server ]; then
  build/tools/pinwell-server 127.0.0.1 1235 &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT
  echo "Type localhost (or 127.0.0.1) into Pinwell's host field and press the connect button."
fi
build/pinwell
