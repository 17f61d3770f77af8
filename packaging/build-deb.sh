#!/usr/bin/env bash
# Builds the Debian package from this source tree the way a maintainer does,
# with dpkg-buildpackage, in a copy of the tree under OUT_DIR: the source
# package (from an orig tarball made of the tree without debian/) and the
# binary package. The results, pinwell_<version>*.{deb,dsc,changes,...}, are
# left in OUT_DIR, beside the unpacked copy.
#
#   packaging/build-deb.sh [--with-tests] OUT_DIR
#   packaging/build-deb.sh --result OUT_DIR SUFFIX
#
# --result prints the path of the pinwell_*.SUFFIX file (deb, changes) that
# an earlier build left in OUT_DIR, for the checks that use it; it exits 77
# when that build was skipped, 1 when there is no such file.
# Without --with-tests the build sets DEB_BUILD_OPTIONS=nocheck: only the two
# programs are compiled, the suite neither built nor run (ctest runs it from
# its own build already). The copy holds the files git knows and those it
# does not ignore, as they are in the working tree; without git, the tree
# minus build directories. Exits 77 (a skip to ctest) when dpkg-buildpackage
# or debhelper is not installed.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

nocheck=nocheck
if [ "${1:-}" = --result ]; then
  [ $# -eq 3 ] || { echo "usage: packaging/build-deb.sh --result OUT_DIR SUFFIX" >&2; exit 2; }
  if [ -f "$2/skipped" ]; then
    echo "skipped: no package was built: $(cat "$2/skipped")" >&2
    exit 77
  fi
  found=$(find "$2" -maxdepth 1 -name "pinwell_*.$3" -print -quit 2>/dev/null) || true
  if [ -z "$found" ]; then
    echo "no pinwell_*.$3 in $2: run packaging/build-deb.sh $2 first" >&2
    exit 1
  fi
  echo "$found"
  exit 0
fi
case ${1:-} in
  --with-tests) nocheck= && shift ;;
  -h | --help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
[ $# -eq 1 ] || { echo "usage: packaging/build-deb.sh [--with-tests] OUT_DIR" >&2; exit 2; }
out=$(mkdir -p "$1" && cd "$1" && pwd)
rm -f "$out/skipped"
for program in dpkg-buildpackage dh fakeroot; do
  if ! command -v "$program" >/dev/null; then
    # The checks that use the package skip too, rather than fail on its absence.
    echo "$program is not installed (apt-get install dpkg-dev debhelper fakeroot)" >"$out/skipped"
    echo "skipped: $(cat "$out/skipped")"
    exit 77
  fi
done

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
upstream=${version%-*}
copy=$out/pinwell-$upstream
rm -rf "$copy" "$out"/pinwell_*
mkdir -p "$copy"

if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf -) | tar -xf - -C "$copy"
else
  tar -C "$source_dir" --exclude='./build*' --exclude=./.git --exclude=./.cache -cf - . | tar -xf - -C "$copy"
fi
# The orig tarball is the project without its packaging, as a release would be.
tar -C "$out" --exclude="pinwell-$upstream/debian" --sort=name --owner=0 --group=0 --numeric-owner \
  -cJf "$out/pinwell_$upstream.orig.tar.xz" "pinwell-$upstream"

echo "dpkg-buildpackage -us -uc in $copy${nocheck:+ (DEB_BUILD_OPTIONS=nocheck)}"
cd "$copy"
status=0
DEB_BUILD_OPTIONS="$nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc >"$out/build.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 60 "$out/build.log"
  echo "dpkg-buildpackage failed (exit $status); the whole log is $out/build.log"
  exit 1
fi
tail -n 5 "$out/build.log"
ls -l "$out"/pinwell_*
