#!/usr/bin/env bash
# Runs bench/press_burst.py on a desktop of its own: a private network
# namespace (port 1235 is its own there), private X displays and a private
# D-Bus session, as the desktop tier runs.
#
#     bench/press_burst.sh PINWELL [CLICKS] [--gap MS] [--window-manager openbox|openbox-no-client-press|none]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { sed -n 2,6p "$0" >&2; exit 2; }
exec "$here/../scripts/private-net.sh" --private-x11 env -u DBUS_SESSION_BUS_ADDRESS \
  dbus-run-session -- /usr/bin/python3 "$here/press_burst.py" "$@"
