#!/usr/bin/env bash
# The autopkgtest (debian/tests) against the package packaging/build-deb.sh
# left in OUT_DIR, as installed: the .deb is unpacked into a scratch root,
# and the test finds the programs on PATH and the desktop entry on
# XDG_DATA_DIRS there, just as autopkgtest finds them under /usr once the
# package is installed. Nothing is installed on this system.
#
#   packaging/installed-check.sh OUT_DIR
#
# Exits 77 (a skip to ctest) when a package the test depends on is missing,
# or when the test itself skips (no private network namespace here).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

deb=$("$(dirname "$0")/build-deb.sh" --result "${1:?usage: packaging/installed-check.sh OUT_DIR}" deb) || exit

# The test's own dependencies, from debian/tests/control: all but the
# package under test.
mapfile -t needed < <(sed -n '/^Depends:/,/^[A-Z]/p' "$source_dir/debian/tests/control" |
  sed -e 's/^Depends://' -e '/^[A-Z]/d' | tr ',' '\n' | sed 's/[[:space:]]//g; /^$/d; /^pinwell$/d')
for package in "${needed[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    echo "skipped: $package is not installed (debian/tests/control needs it)"
    exit 77
  fi
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
echo "unpacked $(basename "$deb") into a scratch root"
cd "$source_dir"
PATH=$root/usr/bin:$PATH XDG_DATA_DIRS=$root/usr/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share} \
  debian/tests/desktop-session
