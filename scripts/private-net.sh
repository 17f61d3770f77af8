#!/usr/bin/env bash
# Runs a command in a new private network namespace whose loopback interface
# is up, so 127.0.0.1:1235 is free there whatever else the machine runs, and
# nothing the command starts can reach, or be reached from, the machine's
# network.
#
#   scripts/private-net.sh [--private-x11] COMMAND [ARG...]
#
# --private-x11 also gives the command X displays of its own: an empty
# /tmp/.X11-unix (a tmpfs in a private mount namespace) and
# PINWELL_PRIVATE_X11=1 in its environment, which tells the tests' X servers
# to keep no lock file in /tmp. Without it, two X servers started at once in
# separate network namespaces take the same display number, their sockets in
# /tmp/.X11-unix clash, and one of them dies on the other's lock file.
#
# As root it uses `unshare --net`, otherwise `unshare --user --map-root-user
# --net` (the command then runs as root of its own user namespace). The exit
# status is the command's; a command ended by signal N gives 128+N. TERM, INT,
# HUP and QUIT sent to this script are passed on to the command. When no
# namespace can be made, it prints one line
#   skipped: cannot make a private network namespace: REASON
# on stderr and exits 77, which ctest takes as a skip.
set -uo pipefail
source "${0%/*}/common.sh"  # no dirname: it must work with a bare PATH

private_x11=
if [ "${1:-}" = --private-x11 ]; then
  private_x11=1
  shift
fi
if [ $# -eq 0 ] || [ "$1" = --help ] || [ "$1" = -h ]; then
  sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi

skip() {
  echo "skipped: cannot make a private network namespace: $*" >&2
  exit 77
}

command -v unshare >/dev/null || skip "unshare is not installed (package util-linux)"
# A user's PATH often lacks /usr/sbin, where ip lives.
ip=$(PATH=$PATH:/usr/sbin:/sbin command -v ip) || skip "ip is not installed (package iproute2)"

if [ "$(id -u)" -eq 0 ]; then
  namespace=(unshare --net)
else
  namespace=(unshare --user --map-root-user --net)
fi
if [ -n "$private_x11" ]; then
  namespace+=(--mount)
fi
# Tried once on its own, so a refusal is told apart from the command's own
# failure and its reason can be given.
# shellcheck disable=SC2016  # expanded by the inner shell
inside='"$1" link set lo up && shift && exec "$@"'
if [ -n "$private_x11" ]; then
  inside='mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 private-x11 /tmp/.X11-unix &&
    export PINWELL_PRIVATE_X11=1 && '$inside
fi
if ! reason=$("${namespace[@]}" sh -c "$inside" private-net "$ip" true 2>&1); then
  skip "${namespace[*]}: ${reason:-refused}"
fi

# The inner shell brings loopback up, then becomes the command: the process
# started here is the command itself, so signals reach it directly. bash
# starts a background command with INT and QUIT ignored, which every program
# below would inherit; env gives them back their default action.
env --default-signal=INT,QUIT "${namespace[@]}" sh -c "$inside" private-net "$ip" "$@" &
status=0
pinwell_wait_forwarding $! || status=$?
exit "$status"
