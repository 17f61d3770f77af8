#!/usr/bin/env bash
# Runs the desktop tests: the real program under Xvfb and openbox at one
# display scale, in a private network namespace (port 1235 is the suite's
# own there) and on a private D-Bus session with its own accessibility bus.
#
#   run.sh PINWELL STARTUP_BOX SCALE [unittest arguments...]
#
# Exits 77 (a skip to ctest) when something it needs is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${PINWELL_DESKTOP_INSIDE:-}" ]; then
  for tool in Xvfb openbox xrandr dbus-run-session /usr/libexec/at-spi-bus-launcher; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: $tool is not installed (./test.sh installs it from debian/control)"
      exit 77
    fi
  done
  if ! /usr/bin/python3 -c 'import Xlib, gi; gi.require_version("Atspi", "2.0")' 2>/dev/null; then
    echo "skipped: python3-xlib or the AT-SPI bindings (gir1.2-atspi-2.0) are missing (./test.sh installs them from debian/control)"
    exit 77
  fi
  export PINWELL_DESKTOP_INSIDE=1
  exec "$here/../../scripts/private-net.sh" --private-x11 env -u DBUS_SESSION_BUS_ADDRESS \
    dbus-run-session -- "$0" "$@"
fi

export PINWELL=$(realpath "$1") PINWELL_STARTUP_BOX=$(realpath "$2") PINWELL_SCALE=$3
shift 3
export PINWELL_DESKTOP_ENTRY=$here/../../data/io.github.pinwell.Pinwell.desktop
cd "$here"
exec /usr/bin/python3 -m unittest -v "${@:-test_desktop}"
