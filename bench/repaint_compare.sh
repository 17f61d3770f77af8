#!/usr/bin/env bash
# Runs bench/repaint_compare.py on a desktop of its own: a private network
# namespace (port 1235 is its own there), private X displays and a private
# D-Bus session, as the desktop tier runs.
#
#     bench/repaint_compare.sh OLD_PINWELL NEW_PINWELL [SCALE...]   (scales 1 2 by default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { sed -n 2,6p "$0" >&2; exit 2; }
old=$(realpath "$1") new=$(realpath "$2")
shift 2
exec "$here/../scripts/private-net.sh" --private-x11 env -u DBUS_SESSION_BUS_ADDRESS \
  dbus-run-session -- /usr/bin/python3 "$here/repaint_compare.py" "$old" "$new" "$@"
