#!/usr/bin/env bash
# Builds the Debian package of a built tree with cpack, in a temporary folder,
# and runs lintian on it. Exits non-zero when lintian reports an error (its
# warnings and notes are shown, not failed on), or when no package is made.
#
#   packaging/lintian-check.sh [BUILD_DIR]      (default: build)
#
# Exits 77 (a skip to ctest) when lintian or dpkg-shlibdeps is not installed
# (packages lintian and dpkg-dev).
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
for program in lintian dpkg-shlibdeps; do
  if ! command -v "$program" >/dev/null; then
    echo "skipped: $program is not installed (apt-get install lintian dpkg-dev)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  echo "cpack failed:"
  cat "$work/cpack.log"
  exit 1
fi
deb=$(find "$work" -maxdepth 1 -name 'pinwell_*.deb' -print -quit)
if [ -z "$deb" ]; then
  echo "cpack made no pinwell_*.deb:"
  cat "$work/cpack.log"
  exit 1
fi
echo "lintian --fail-on error $(basename "$deb")"
lintian --fail-on error --info "$deb"
echo "no lintian error"
