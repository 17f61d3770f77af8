#!/usr/bin/env bash
# Runs lintian, pedantic tags included, on the packages packaging/build-deb.sh
# left in OUT_DIR: the source package, the binary package and the build's
# record (the .changes file names them all). Every tag fails the check, down
# to the pedantic ones; a tag the package keeps on purpose is overridden in
# debian/source/lintian-overrides or debian/pinwell.lintian-overrides, with
# its reason written above it.
#
#   packaging/lintian-check.sh OUT_DIR
#
# Exits 77 (a skip to ctest) when lintian is not installed.
set -euo pipefail

if ! command -v lintian >/dev/null; then
  echo "skipped: lintian is not installed (apt-get install lintian)"
  exit 77
fi
changes=$("$(dirname "$0")/build-deb.sh" --result "${1:?usage: packaging/lintian-check.sh OUT_DIR}" changes) || exit
echo "lintian --pedantic --display-info --show-overrides $(basename "$changes")"
# Every tag but an overridden one (O:) fails the check; --show-overrides
# lists those too, so each stays in sight with its reason (N:). lintian's
# own --fail-on would count the overridden ones when they are shown.
output=$(lintian --pedantic --display-info --show-overrides --fail-on none "$changes" 2>&1) || {
  echo "$output"
  echo "lintian itself failed"
  exit 1
}
echo "$output"
if grep -Eq '^[EWIPX]: ' <<<"$output"; then
  echo "lintian: the tags above are neither fixed nor overridden"
  exit 1
fi
echo "lintian: no tag but the overridden ones"
