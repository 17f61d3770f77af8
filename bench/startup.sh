#!/usr/bin/env bash
# Start-up cost of Pinwell against two floors: an empty Qt Widgets window of
# the same size (599 x 547, bench/EmptyWindow.cpp) and a plain Qt window with
# the same five controls (bench/PlainWindow.cpp): wall time, peak memory and,
# from one callgrind run of each, the instructions from start to exit.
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
plain=$build/bench/pinwell_plain_window
for program in "$pinwell" "$empty" "$plain"; do
  [ -x "$program" ] || { echo "startup.sh: $program is missing; build first" >&2; exit 1; }
done

# What the measurement needs, from Debian.
missing=()
for pkg in time xvfb python3-xlib valgrind; do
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
measure() {   # $1: empty | plain | pinwell
  case $1 in
    empty) "$here/close_when_mapped.py" --no-close "$work/time.txt" "$empty" ;;
    plain) "$here/close_when_mapped.py" "$work/time.txt" "$plain" ;;
    pinwell) "$here/close_when_mapped.py" "$work/time.txt" "$pinwell" ;;
  esac | tr '\n' ' '
  awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt"
}

# Instructions from start to exit (callgrind's total for the program's own
# process: the same from run to run, whatever the machine's load).
instructions() {   # $1: plain | pinwell
  local program=$plain
  [ "$1" = pinwell ] && program=$pinwell
  "$here/close_when_mapped.py" "$work/time.txt" valgrind --tool=callgrind \
    --callgrind-out-file="$work/callgrind.$1" "$program" >/dev/null
  awk '/^summary:/ {print $2}' "$work/callgrind.$1"
}

for program in empty plain pinwell; do measure $program >/dev/null; done
for program in empty plain pinwell; do : >"$work/$program.txt"; done
for ((i = 0; i < runs; i++)); do
  for program in empty plain pinwell; do measure $program >>"$work/$program.txt"; done
done
plain_instructions=$(instructions plain)
pinwell_instructions=$(instructions pinwell)

/usr/bin/python3 - "$work/empty.txt" "$work/plain.txt" "$work/pinwell.txt" "$runs" \
  "$plain_instructions" "$pinwell_instructions" <<'EOF'
import statistics
import sys

def columns(path):
    rows = [list(map(float, line.split())) for line in open(path) if line.strip()]
    return [statistics.median(column) for column in zip(*rows)]

empty, plain, pinwell = (columns(path) for path in sys.argv[1:4])
plain_ir, pinwell_ir = int(sys.argv[5]), int(sys.argv[6])
print(f"medians of {sys.argv[4]} runs each (Xvfb, /usr/bin/time -v); instructions from one callgrind run")
print("| program                  | to map (ms) | start to exit (ms) | max RSS (MiB) | instructions |")
print("|--------------------------|-------------|--------------------|---------------|--------------|")
for name, (to_map, to_exit, rss), ir in [("empty window", empty, None),
                                         ("plain window, 5 controls", plain, plain_ir),
                                         ("Pinwell", pinwell, pinwell_ir)]:
    shown = f"{ir / 1e6:10.1f} M" if ir else "           -"
    print(f"| {name:24} | {to_map * 1e3:11.1f} | {to_exit * 1e3:18.1f} | {rss / 1024:13.1f} | {shown} |")

def verdict(ratio, target):
    return f"{ratio:.3f} (target <= {target}: {'PASS' if ratio <= target else 'FAIL'})"

print("against the plain window: instructions " + verdict(pinwell_ir / plain_ir, 1.05) +
      ", max RSS " + verdict(pinwell[2] / plain[2], 1.05) +
      f", start to exit {pinwell[1] / plain[1]:.2f}")
print("against the empty window: start to exit " + verdict(pinwell[1] / empty[1], 1.3) +
      ", max RSS " + verdict(pinwell[2] / empty[2], 1.3))
EOF
