#!/usr/bin/env bash
# Makes the README's screenshot: Pinwell under Xvfb, connected to the reference
# server on 127.0.0.1 port 1235, after a few presses, cropped to the window.
#   scripts/screenshot.sh [OUTPUT.png] [SCALE]
# SCALE is the display scale (QT_SCALE_FACTOR), 1 by default. The server and
# Pinwell run in a private network namespace (scripts/private-net.sh), so
# port 1235 is theirs whatever else the machine runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

out=${1:-docs/screenshot.png}
scale=${2:-1}
if [ -z "${PINWELL_SCREENSHOT_PRIVATE_NET:-}" ]; then
  pinwell_install_missing xvfb xdotool imagemagick x11-utils
  pinwell_build --target pinwell --target pinwell-server build
  exec env PINWELL_SCREENSHOT_PRIVATE_NET=1 scripts/private-net.sh "$PWD/scripts/screenshot.sh" "$@"
fi

work=$(mktemp -d)
pinwell_xvfb_pid= pinwell_server_pid= client=
cleanup() {
  pinwell_stop "$client" "$pinwell_server_pid" "$pinwell_xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT
pinwell_start_xvfb 1600x1200x24
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

if ! pinwell_start_server build "$work/server.out" 127.0.0.1 1235; then
  echo "screenshot.sh: the reference server did not start on 127.0.0.1 port 1235 (its message is above)" >&2
  exit 1
fi
QT_SCALE_FACTOR=$scale build/pinwell >/dev/null 2>&1 &
client=$!
window=$(timeout 20 xdotool search --sync --name '^Client$' | head -n 1) || true
if [ -z "$window" ]; then
  echo "screenshot.sh: Pinwell's window did not appear within 20 s" >&2
  exit 1
fi
sleep 0.5

# Positions are in window units; xdotool speaks pixels.
at() { awk -v s="$scale" -v x="$1" -v y="$2" 'BEGIN { printf "%d %d", x * s, y * s }'; }
xdotool mousemove --window "$window" $(at 60 519) click --repeat 3 1
xdotool key ctrl+a type localhost
xdotool mousemove --window "$window" $(at 160 519) click 1
sleep 0.3
for point in "90 80" "180 140" "260 90" "330 220" "140 300" "420 160" "480 360" "230 410" "520 90"; do
  xdotool mousemove --window "$window" $(at $point) click 1
  sleep 0.15
done
xdotool mousemove --window "$window" $(at 380 300)
sleep 0.5

geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
  /Width:/ {w=$2} /Height:/ {h=$2} END { printf "%dx%d+%d+%d", w, h, x, y }')
mkdir -p "$(dirname "$out")"
import -window root -crop "$geometry" +repage "$out"
echo "Wrote $out ($geometry)"
