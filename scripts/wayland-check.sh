#!/usr/bin/env bash
# Runs Pinwell on Wayland, in weston drawing on a private Xvfb: checks that it
# starts, that its window maps (the compositor puts the surface on an output),
# that it gives its desktop file name as the Wayland app_id, and saves the
# compositor's screenshot. Then real input (XTEST on the Xvfb display, which
# weston's x11 backend passes on as Wayland input) shows what differs from
# X11: a press processed late sends where it was made, and a close request
# made while a press waits is lost when the wait ends in an error box
# (scripts/wayland_input.py, with its own server on 127.0.0.1 port 1235).
# Last, neither log may report an error.
#   scripts/wayland-check.sh [OUTPUT.png] [BUILD_DIR]
# OUTPUT defaults to docs/screenshot-wayland.png, BUILD_DIR to build. Exits
# non-zero when a check fails. Like every check of the running program it runs
# in a private network namespace (scripts/private-net.sh), with X displays of
# its own.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

out=${1:-docs/screenshot-wayland.png}
build=${2:-build}
app_id=io.github.pinwell.Pinwell
seconds=4

if [ -z "${PINWELL_WAYLAND_PRIVATE_NET:-}" ]; then
  pinwell_install_missing weston qt6-wayland xdotool xvfb
  pinwell_build --target pinwell "$build"
  exec env PINWELL_WAYLAND_PRIVATE_NET=1 scripts/private-net.sh --private-x11 \
    "$PWD/scripts/wayland-check.sh" "$@"
fi

# Weston and the client meet on a socket in XDG_RUNTIME_DIR; a fresh private
# one keeps this run apart from any other compositor.
runtime=$(mktemp -d)
export XDG_RUNTIME_DIR=$runtime
socket=pinwell-wayland
weston= client= pinwell_xvfb_pid=
cleanup() {
  pinwell_stop "$client" "$weston"
  pinwell_stop "$pinwell_xvfb_pid"
  rm -rf "$runtime"
}
trap cleanup EXIT
pinwell_start_xvfb 1024x768x24

# A plain background and no panel, so the picture shows the window alone; no
# on-screen keyboard, which would open over the window's bottom when the host
# field takes the focus and take the presses meant for the connect button.
cat >"$runtime/weston.ini" <<'EOF'
[core]
idle-time=0

[input-method]
path=

[shell]
background-color=0xff4c566a
panel-position=none
locking=false
EOF

# The x11 backend's window lies at (0, 0) of the Xvfb screen, so pointer
# input made there reaches weston; the pixman renderer needs no GPU; --debug
# lets weston-screenshooter use the screenshot protocol.
weston --backend=x11-backend.so --socket="$socket" --use-pixman --width=800 --height=640 \
  --config="$runtime/weston.ini" --debug --log="$runtime/weston.log" &
weston=$!
for _ in $(seq 100); do [ -S "$runtime/$socket" ] && break; sleep 0.1; done
[ -S "$runtime/$socket" ] || { echo "weston did not start:" >&2; cat "$runtime/weston.log" >&2; exit 1; }

# No X display to fall back on: Qt must use Wayland or fail.
env -u DISPLAY WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=1 \
  "$build/pinwell" >"$runtime/pinwell.log" 2>&1 &
client=$!

failed=0
check() {
  if [ "$1" = 0 ]; then echo "PASS  $2"; else echo "FAIL  $2"; failed=1; fi
}

# The toplevel's surface is the one handed to get_xdg_surface; the compositor
# sends it wl_surface.enter once it shows on an output.
surface_of_toplevel() {
  sed -n 's/.*get_xdg_surface(new id xdg_surface@[0-9]*, wl_surface@\([0-9]*\)).*/\1/p' "$runtime/pinwell.log" | head -n 1
}
mapped() {
  local surface
  surface=$(surface_of_toplevel)
  [ -n "$surface" ] && grep -q "wl_surface@$surface\.enter(" "$runtime/pinwell.log"
}
for _ in $(seq 100); do mapped && break; kill -0 "$client" 2>/dev/null || break; sleep 0.1; done
mapped
check $? "the window maps: $(grep -m 1 "wl_surface@$(surface_of_toplevel)\.enter(" "$runtime/pinwell.log" || echo 'no wl_surface.enter')"

sleep "$seconds"
kill -0 "$client" 2>/dev/null
check $? "Pinwell still runs after ${seconds} s"

line=$(grep -m 1 "xdg_toplevel@[0-9]*\.set_app_id(\"$app_id\")" "$runtime/pinwell.log" || true)
[ -n "$line" ]
check $? "the app_id is the desktop file name: ${line:-no set_app_id(\"$app_id\") request}"
line=$(grep -m 1 'xdg_toplevel@[0-9]*\.set_title(' "$runtime/pinwell.log" || true)
[ "${line##*set_title}" = '("Client")' ]
check $? "the title: ${line:-no set_title request}"

# It writes wayland-screenshot-<time>.png into the current directory.
(cd "$runtime" && WAYLAND_DISPLAY="$socket" weston-screenshooter) || true
shot=$(ls "$runtime"/wayland-screenshot-*.png 2>/dev/null | head -n 1)
if [ -n "$shot" ]; then
  mkdir -p "$(dirname "$out")"
  cp "$shot" "$out"
  echo "Wrote $out"
else
  check 1 "weston-screenshooter wrote no picture"
fi

# A check whose server does not start fails with it: the driver exits non-zero.
status=0
timeout 120 python3 scripts/wayland_input.py "$runtime/pinwell.log" || status=$?
check "$status" "the input checks"
# The close button was clicked while the press waited; the box has closed.
sleep 1
status=0
kill -0 "$client" 2>/dev/null || status=$?
check "$status" "the close request made during the wait is lost: Pinwell still runs after the box"
# The same button, once nothing waits, closes the window: the click above hit it.
timeout 60 python3 scripts/wayland_input.py "$runtime/pinwell.log" close || true
for _ in $(seq 100); do kill -0 "$client" 2>/dev/null || break; sleep 0.1; done
status=0
kill -0 "$client" 2>/dev/null && status=1
check "$status" "the close button, clicked again with nothing waiting, closes Pinwell"

# Protocol traffic lines start with a timestamp in brackets; anything else
# Qt or Wayland wrote is shown, and a protocol error fails the check.
others=$(grep -v '^\[' "$runtime/pinwell.log" || true)
protocol_errors=$(grep -E 'wl_display@[0-9]+\.error\(' "$runtime/pinwell.log" || true)
[ -z "$protocol_errors" ] && ! grep -qiE 'error|fatal|failed|could not' <<<"$others"
check $? "no error in Pinwell's log${others:+ (other lines: $others)}${protocol_errors:+ ($protocol_errors)}"
weston_errors=$(grep -iE 'error|fatal|failed' "$runtime/weston.log" || true)
[ -z "$weston_errors" ]
check $? "no error in weston's log${weston_errors:+: $weston_errors}"
exit "$failed"
