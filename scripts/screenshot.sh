#!/usr/bin/env bash
# Makes the README's screenshot: Pinwell under Xvfb, connected to the reference
# server on 127.0.0.1 port 1235, after a few presses, cropped to the window.
#   scripts/screenshot.sh [OUTPUT.png] [SCALE]
# SCALE is the display scale (QT_SCALE_FACTOR), 1 by default.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

out=${1:-docs/screenshot.png}
scale=${2:-1}
pinwell_install_missing xdotool imagemagick x11-utils
pinwell_build build

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
server=
client=
cleanup() {
  [ -n "$client" ] && kill "$client" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

build/tools/pinwell-server 127.0.0.1 1235 >/dev/null &
server=$!
QT_SCALE_FACTOR=$scale build/pinwell >/dev/null 2>&1 &
client=$!
window=$(xdotool search --sync --name '^Client$' | head -n 1)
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
