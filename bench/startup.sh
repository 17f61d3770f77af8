#!/usr/bin/env bash
# Start-up cost of Pinwell against an empty Qt Widgets window of the same size
# (599 x 547, bench/EmptyWindow.cpp): wall time and peak memory, as ratios.
#
#     bench/startup.sh [BUILD_DIR] [RUNS]      (defaults: build, 11)
#
# Method. Both programs run on a private Xvfb display, each under
# /usr/bin/time -v (peak resident memory). bench/close_when_mapped.py starts
# them, listening for window maps on the display before the program starts:
# - the empty window quits by itself right after its first expose;
# - Pinwell reads no option and no environment switch to quit, so the watcher
#   closes its window from outside as soon as it is mapped, with the same
#   WM_DELETE_WINDOW message a window manager's close button sends; Pinwell
#   then shuts down on its normal path.
# Time is taken by the watcher from the start to the map and to the exit
# (the exit figure is what the ratio uses; /usr/bin/time's own elapsed time
# has 10 ms steps). Pinwell's figure includes the round trip of the close
# message, so it errs against Pinwell. The runs alternate between the two
# programs, one warm-up run of each is dropped (font caches), and the medians
# are compared.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
runs=${2:-11}
pinwell=$build/pinwell
empty=$build/bench/pinwell_empty_window
for program in "$pinwell" "$empty"; do
  [ -x "$program" ] || { echo "startup.sh: $program is missing; build first" >&2; exit 1; }
done

# What the measurement needs, from Debian.
missing=()
for pkg in time xvfb python3-xlib; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_=""; [ "$(id -u)" -eq 0 ] || sudo_=sudo
  $sudo_ apt-get update -qq
  $sudo_ env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it to the pipe when ready.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 10 display_number <"$work/display" || { echo "startup.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$display_number
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# One run: prints "map_seconds exit_seconds max_rss_kb".
measure() {   # $1: empty | pinwell
  case $1 in
    empty) "$here/close_when_mapped.py" --no-close "$work/time.txt" "$empty" ;;
    pinwell) "$here/close_when_mapped.py" "$work/time.txt" "$pinwell" ;;
  esac | tr '\n' ' '
  awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt"
}

measure empty >/dev/null
measure pinwell >/dev/null
: >"$work/empty.txt"
: >"$work/pinwell.txt"
for ((i = 0; i < runs; i++)); do
  measure empty >>"$work/empty.txt"
  measure pinwell >>"$work/pinwell.txt"
done

/usr/bin/python3 - "$work/empty.txt" "$work/pinwell.txt" "$runs" <<'EOF'
import statistics
import sys

def columns(path):
    rows = [list(map(float, line.split())) for line in open(path) if line.strip()]
    return [statistics.median(column) for column in zip(*rows)]

empty_map, empty_exit, empty_rss = columns(sys.argv[1])
pin_map, pin_exit, pin_rss = columns(sys.argv[2])
print(f"medians of {sys.argv[3]} runs each (Xvfb, /usr/bin/time -v)")
print(f"| program      | to map (ms) | start to exit (ms) | max RSS (MiB) |")
print(f"|--------------|-------------|--------------------|---------------|")
print(f"| empty window | {empty_map * 1e3:11.1f} | {empty_exit * 1e3:18.1f} | {empty_rss / 1024:13.1f} |")
print(f"| Pinwell      | {pin_map * 1e3:11.1f} | {pin_exit * 1e3:18.1f} | {pin_rss / 1024:13.1f} |")
time_ratio = pin_exit / empty_exit
rss_ratio = pin_rss / empty_rss
verdict = lambda ratio: "PASS" if ratio <= 1.3 else "FAIL"
print(f"elapsed ratio {time_ratio:.2f} (target <= 1.3: {verdict(time_ratio)}), "
      f"max RSS ratio {rss_ratio:.2f} (target <= 1.3: {verdict(rss_ratio)}), "
      f"to-map ratio {pin_map / empty_map:.2f}")
EOF
