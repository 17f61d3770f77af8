#!/usr/bin/env bash
# Runs bench/real_press.py on a desktop of its own: a private network
# namespace (port 1235 is its own there) and private X displays.
#
#     bench/real_press.sh BUILD_DIR [--marks N[,N...]] [--presses N] [--skip-counts]
#
# BUILD_DIR holds pinwell and bench/'s pinwell_premarked, pinwell_plain_window
# and pinwell_xlib_floor (RelWithDebInfo or Release).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { sed -n 2,8p "$0" >&2; exit 2; }
exec "$here/../scripts/private-net.sh" --private-x11 env -u DBUS_SESSION_BUS_ADDRESS \
  /usr/bin/python3 "$here/real_press.py" "$@"
