#!/usr/bin/python3
"""Runs a program under /usr/bin/time -v, waits for its window to be mapped on
the X display, and closes that window the way a window manager's close button
does (a WM_DELETE_WINDOW message), so the program shuts down normally.

    close_when_mapped.py [--no-close] TIME_OUTPUT PROGRAM [ARGS...]

Prints one line: seconds from the start to the map, and from the start to
the program's exit (/usr/bin/time's own figure has 10 ms steps). With --no-close the
program is expected to quit by itself (only the map is watched). The watcher
listens for the map before the program starts, so it cannot miss it, and it
waits on the X connection rather than polling. Every wait is bounded.

The display must be one of the caller's own (a fresh Xvfb): the first
top-level window mapped on it, tooltips and menus aside, is taken as the
program's.
"""
import select
import subprocess
import sys
import threading
import time

from Xlib import X, display
from Xlib.protocol import event

LIMIT_SECONDS = 30


def main():
    args = sys.argv[1:]
    close = True
    if args and args[0] == "--no-close":
        close = False
        args = args[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    time_output, program = args[0], args[1:]

    x = display.Display()
    root = x.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    protocols = x.intern_atom("WM_PROTOCOLS")
    delete_window = x.intern_atom("WM_DELETE_WINDOW")
    x.sync()

    start = time.monotonic()
    child = subprocess.Popen(["/usr/bin/time", "-v", "-o", time_output] + program,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    mapped_after = None
    while mapped_after is None:
        left = start + LIMIT_SECONDS - time.monotonic()
        if left <= 0:
            child.kill()
            sys.exit(f"no window was mapped within {LIMIT_SECONDS} s")
        if not x.pending_events():
            if child.poll() is not None:
                sys.exit("the program quit without mapping a window")
            select.select([x], [], [], min(left, 0.05))
            continue
        e = x.next_event()
        if e.type != X.MapNotify or e.override:
            continue
        mapped_after = time.monotonic() - start
        if close:
            message = event.ClientMessage(window=e.window, client_type=protocols,
                                          data=(32, [delete_window, X.CurrentTime, 0, 0, 0]))
            e.window.send_event(message, event_mask=X.NoEventMask)
            x.flush()
    # A blocking wait sees the exit at once (a wait with a time-out polls in
    # steps of up to 50 ms); a timer bounds it instead.
    watchdog = threading.Timer(LIMIT_SECONDS, child.kill)
    watchdog.start()
    status = child.wait()
    watchdog.cancel()
    if status != 0:
        sys.exit(f"the program ended with status {status} after its window was mapped")
    print(f"{mapped_after:.4f} {time.monotonic() - start:.4f}")


if __name__ == "__main__":
    main()
