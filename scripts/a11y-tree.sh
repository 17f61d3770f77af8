#!/usr/bin/env bash
# Checks Pinwell's window the way a screen reader meets it: through the AT-SPI
# accessibility tree of the running program. Starts Xvfb, a private D-Bus
# session bus, the accessibility bus and its registry, and Pinwell with Qt's
# AT-SPI bridge forced on; prints the tree; checks the controls' roles, names
# and descriptions and the Tab order as AT-SPI reports the focus; then types
# 127.0.0.1 into the host field, connects from the keyboard to the reference
# server on 127.0.0.1 port 1235 and reads the reply and the pointer readout
# back through AT-SPI. Exits non-zero when a check fails.
#   scripts/a11y-tree.sh [BUILD_DIR]
# BUILD_DIR defaults to build. Nothing is connected to but 127.0.0.1: the host
# field's own address is replaced before the button is ever pressed. The run
# happens in a private network namespace (scripts/private-net.sh), so the
# server and Pinwell there have port 1235 to themselves; a server that does
# not start fails the check.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

build=${1:-build}

if [ -z "${PINWELL_A11Y_PRIVATE_BUS:-}" ]; then
  pinwell_install_missing at-spi2-core dbus-daemon python3-gi gir1.2-atspi-2.0 xdotool x11-utils xvfb
  pinwell_build --target pinwell --target pinwell-server "$build"
  # Everything below runs on its own session bus, which ends with it; an
  # accessibility bus the caller already has must not be picked up.
  exec env -u AT_SPI_BUS_ADDRESS PINWELL_A11Y_PRIVATE_BUS=1 \
    scripts/private-net.sh --private-x11 dbus-run-session -- "$PWD/scripts/a11y-tree.sh" "$@"
fi

# The accessibility bus puts its socket under XDG_RUNTIME_DIR (else in
# ~/.cache/at-spi, named only by the display number, shared with any other run).
runtime=$(mktemp -d)
export XDG_RUNTIME_DIR=$runtime
pinwell_xvfb_pid= launcher= pinwell_server_pid= client=
cleanup() {
  pinwell_stop "$client" "$pinwell_server_pid" "$launcher" "$pinwell_xvfb_pid"
  rm -rf "$runtime"
}
trap cleanup EXIT

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

pinwell_start_xvfb
wait_for 50 xdpyinfo || { echo "display $DISPLAY does not answer" >&2; exit 1; }

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$runtime/launcher.log" 2>&1 &
launcher=$!
has_a11y_bus() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus | grep -q 'boolean true'
}
wait_for 100 has_a11y_bus || { echo "the accessibility bus launcher did not start" >&2; exit 1; }
echo "Accessibility bus: $(dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
  org.a11y.Bus.GetAddress | sed -n 's/^ *string "\(.*\)"/\1/p')"

if ! pinwell_start_server "$build" "$runtime/server.out" 127.0.0.1 1235 2>"$runtime/server.err"; then
  echo "FAIL  the reference server did not start on 127.0.0.1 port 1235: $(cat "$runtime/server.err")" >&2
  exit 1
fi

QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$build/pinwell" >"$runtime/pinwell.log" 2>&1 &
client=$!
window=$(timeout 20 xdotool search --sync --name '^Client$' | head -n 1) || true
[ -n "$window" ] || { echo "Pinwell's window did not appear" >&2; cat "$runtime/pinwell.log" >&2; exit 1; }

# Debian's interpreter: the AT-SPI bindings are installed for it, whatever
# python3 comes first on PATH.
status=0
/usr/bin/python3 scripts/a11y_tree.py --pid "$client" --window "$window" --connect || status=$?
if [ -s "$runtime/pinwell.log" ]; then
  echo
  echo "Pinwell's log:"
  sed 's/^/  /' "$runtime/pinwell.log"
fi
exit "$status"
