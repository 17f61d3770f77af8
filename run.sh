#!/usr/bin/env bash
# Installs what is missing, builds Pinwell and the reference server, starts the
# server on 127.0.0.1 port 1235 and, once it listens, Pinwell. Closing Pinwell
# stops the server. TERM, INT (Ctrl+C) or HUP sent to this script end both.
# The exit status is Pinwell's (128+N when signal N ended it); it is non-zero,
# with nothing started, when there is no display or the port is taken.
#
#   ./run.sh               in a graphical session (X11 or Wayland)
#   xvfb-run -a ./run.sh   in a virtual X display (package xvfb)
#
# PINWELL_BUILD_DIR names the build tree (default: build).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

build=${PINWELL_BUILD_DIR:-build}
address=127.0.0.1
port=1235

fail() {
  echo "run.sh: $*" >&2
  exit 1
}

# Qt needs a window system to show the window; a headless platform plugin
# (offscreen, vnc, ...) named in QT_QPA_PLATFORM needs none.
has_display() {
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then return 0; fi
  case ${QT_QPA_PLATFORM:-} in
    offscreen* | minimal* | vnc* | eglfs* | linuxfb* | vkkhrdisplay*) return 0 ;;
  esac
  return 1
}
if ! has_display; then
  fail "Pinwell is a desktop program and needs a display, but neither DISPLAY nor
WAYLAND_DISPLAY is set. Start ./run.sh from a terminal of your desktop session,
or give it a virtual X display:
    xvfb-run -a ./run.sh       (xvfb-run comes with the Debian package xvfb)"
fi

pinwell_install_missing
pinwell_build --target pinwell --target pinwell-server "$build"

work=$(mktemp -d)
pinwell_server_pid=
client=
cleanup() {
  pinwell_stop "$client" "$pinwell_server_pid"
  rm -rf "$work"
}
trap cleanup EXIT

# Who holds the port, as "NAME (pid N)", where ss can tell.
port_holder() {
  ss -Hltnp "sport = :$port" 2>/dev/null |
    sed -n 's/.*users:(("\([^"]*\)",pid=\([0-9]*\).*/\1 (pid \2)/p' | head -n 1
}

# Pinwell starts only once the server has said it listens: when the port is
# taken, the server fails to bind and nothing else is started.
if ! pinwell_start_server "$build" "$work/server.out" "$address" "$port"; then
  holder=$(port_holder)
  if [ -n "$holder" ] || ss -Hltn "sport = :$port" 2>/dev/null | grep -q .; then
    fail "$address port $port is already in use, by ${holder:-a program this user cannot see
(sudo ss -ltnp 'sport = :$port' names it)}.
The reference server needs that port: stop that program (an earlier ./run.sh,
perhaps) and run ./run.sh again."
  fi
  fail "the reference server did not start; its message is above."
fi
cat "$work/server.out"
echo "In Pinwell, replace the address in the host field with localhost (or 127.0.0.1)"
echo "and press the connect button; then click anywhere above the bottom panel."
# A program started in the background gets INT and QUIT ignored; Pinwell gets
# their default back, so Ctrl+C in this terminal ends it too.
"${PINWELL_TIED[@]}" env --default-signal=INT,QUIT "$build/pinwell" &
client=$!
status=0
pinwell_wait_forwarding "$client" || status=$?
client=
exit "$status"
