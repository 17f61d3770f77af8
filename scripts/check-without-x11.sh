#!/usr/bin/env bash
# Builds Pinwell without X11 (PINWELL_X11=OFF) in a tree of its own under
# BUILD_DIR, runs the window's offscreen tests there, and checks that the
# program needs no libxcb: the window system's seam (src/app/x11) must keep
# building, and answering nothing, on its other side.
#
#   scripts/check-without-x11.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
tree=$build/without-x11
read -r -a options <<<"${PINWELL_CMAKE_OPTIONS:-}"
cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPINWELL_X11=OFF \
  -DPINWELL_BUILD_BENCH=OFF "${options[@]}" >/dev/null
cmake --build "$tree" --parallel "$(nproc)" --target pinwell app_tests

if readelf -d "$tree/pinwell" | grep -q 'NEEDED.*libxcb'; then
  echo "pinwell built without X11 still needs libxcb:" >&2
  readelf -d "$tree/pinwell" | grep 'NEEDED.*libxcb' >&2
  exit 1
fi
QT_QPA_PLATFORM=offscreen "$tree/tests/app/app_tests" --gtest_brief=1
echo "without X11: pinwell builds, needs no libxcb, and the window's tests pass"
