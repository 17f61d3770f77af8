#!/usr/bin/env bash
# Installs a build into a scratch folder the way a package would (prefix /usr,
# under DESTDIR), validates the desktop entry and the AppStream metainfo there,
# and lists what was installed. With --deb it also builds the Debian package
# from debian/ (packaging/build-deb.sh, tests included, in BUILD_DIR/deb) and
# shows its control fields, among them the dependencies dpkg-shlibdeps found,
# and its files.
#
# Usage: packaging/check.sh [--deb] [BUILD_DIR]
# BUILD_DIR defaults to build; a relative one is taken from the source tree.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

app_id=io.github.pinwell.Pinwell
build_deb=no
build_dir=build
for arg in "$@"; do
  case $arg in
    --deb) build_deb=yes ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option: $arg" >&2; exit 2 ;;
    *) build_dir=$arg ;;
  esac
done

# desktop-file-validate, appstreamcli, and dpkg-shlibdeps for the package's
# dependencies; the build's own packages come along from the shared list.
pinwell_install_missing --checkout

pinwell_build --target pinwell --target pinwell-server "$build_dir"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
DESTDIR=$root cmake --install "$build_dir" --prefix /usr

# desktop-file-validate exits 0 after warnings, which are faults here too.
desktop_file=$root/usr/share/applications/$app_id.desktop
echo "== desktop-file-validate $desktop_file"
report=$(desktop-file-validate "$desktop_file" 2>&1) || { echo "$report"; exit 1; }
if [ -n "$report" ]; then
  echo "$report"
  if grep -Eq ': (error|warning): ' <<<"$report"; then exit 1; fi
fi

echo "== appstreamcli validate --no-net"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml"

# The tree check also sees whether the launchable desktop entry and the icon
# it names were really installed next to the metainfo.
echo "== appstreamcli validate-tree --no-net"
appstreamcli validate-tree --no-net "$root"

# The entry starts the program by name, so that name must be what got installed.
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop_file")
icon_name=$(sed -n 's/^Icon=//p' "$desktop_file")
test -x "$root/usr/bin/$exec_name" || { echo "Exec=$exec_name: no such program in /usr/bin" >&2; exit 1; }
test -f "$root/usr/share/icons/hicolor/scalable/apps/$icon_name.svg" \
  || { echo "Icon=$icon_name: no scalable icon installed" >&2; exit 1; }

echo "== installed tree (prefix /usr)"
(cd "$root" && find . -mindepth 1 \( -type f -o -type l \) -printf '%M %10s %p\n' | sort -k3)

if [ "$build_deb" = yes ]; then
  echo "== packaging/build-deb.sh --with-tests $build_dir/deb"
  packaging/build-deb.sh --with-tests "$build_dir/deb"
  deb=$(find "$build_dir/deb" -maxdepth 1 -name 'pinwell_*.deb' -print -quit)
  echo "== dpkg-deb -I $(basename "$deb")"
  dpkg-deb -I "$deb"
  echo "== dpkg-deb -c $(basename "$deb")"
  dpkg-deb -c "$deb"
  echo "package: $deb"
fi
