#!/usr/bin/env bash
# Usage: ./run.sh [--help]
#
# Installs what Pinwell needs where it is missing (as root, or through sudo),
# builds Pinwell and the reference server, starts the server on 127.0.0.1
# port 1235 and, once it listens, Pinwell. Closing Pinwell stops the server.
# TERM, INT (Ctrl+C) or HUP sent to run.sh end both, and both end with run.sh
# however it ends, even by KILL. The exit status is Pinwell's (128+N when
# signal N ended it); it is non-zero, with nothing started, when there is no
# display, the build fails or the port is taken, and 2 for an unknown argument.
#
#   ./run.sh               in a graphical session (X11 or Wayland)
#   xvfb-run -a ./run.sh   in a virtual X display (package xvfb)
#
# Options:
#   -h, --help   print this and exit
#
# Environment:
#   PINWELL_BUILD_DIR       the build directory (default: build in this
#                           checkout; a relative one is taken from there).
#                           A read-only checkout needs one elsewhere.
#   PINWELL_CMAKE_OPTIONS   words added to cmake's configure arguments,
#                           e.g. "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

for argument in "$@"; do
  case $argument in
    -h | --help)
      pinwell_usage run.sh
      exit 0
      ;;
    *)
      echo "run.sh: unknown argument: $argument" >&2
      pinwell_usage run.sh >&2
      exit 2
      ;;
  esac
done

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

pinwell_check_build_dir "$build" || exit 1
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
