#!/usr/bin/python3
"""How many of a burst of real clicks reach Pinwell as presses: Pinwell on
Xvfb, connected to a server on 127.0.0.1 that answers every request at once,
and CLICKS clicks on the free area through XTEST, each a press and a release
with a round trip to the X server after each (press, sync, release, sync),
then GAP milliseconds before the next. Every press Pinwell gets sends one
request; the count of requests against the clicks sent is what it prints.

    bench/press_burst.sh PINWELL [CLICKS] [--gap MS] [--window-manager WM]

WM is one of
  openbox                  openbox with its own configuration (the default);
  openbox-no-client-press  the same, less its press bindings on a program's
                           window (focus and raise on a click), so that it
                           holds no grab on Pinwell's window;
  none                     no window manager.

Run it through the .sh wrapper: it needs port 1235 and an X display of its own.
"""

import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from desktop import Desktop, FakeServer, Pinwell, wait_until  # noqa: E402

# openbox's own configuration, as Debian installs it.
OPENBOX_DEFAULTS = "/etc/xdg/openbox/rc.xml"
WINDOW_MANAGERS = ("openbox", "openbox-no-client-press", "none")


def without_client_press_bindings(config):
    """openbox's configuration less the bindings of its Client context: the
    presses on a program's window that it grabs to focus and raise it."""
    start = config.index('<context name="Client">')
    end = config.index("</context>", start)
    return config[:start] + '<context name="Client">' + config[end:]


def desktop_with(window_manager):
    if window_manager != "openbox-no-client-press":
        return Desktop(window_manager=window_manager == "openbox")
    desktop = Desktop(window_manager=False)
    config = os.path.join(desktop.work, "rc.xml")
    with open(OPENBOX_DEFAULTS, encoding="utf-8") as defaults, open(config, "w", encoding="utf-8") as out:
        out.write(without_client_press_bindings(defaults.read()))
    desktop.spawn("openbox", ["openbox", "--sm-disable", "--config-file", config])
    if not wait_until(lambda: desktop.property(desktop.root, "_NET_SUPPORTING_WM_CHECK")):
        desktop.close()
        sys.exit("openbox did not take the screen")
    desktop.window_manager = True
    return desktop


def main():
    parser = argparse.ArgumentParser(usage="press_burst.sh PINWELL [CLICKS] [--gap MS] [--window-manager WM]")
    parser.add_argument("program")
    parser.add_argument("clicks", type=int, nargs="?", default=300)
    parser.add_argument("--gap", type=float, default=0, help="milliseconds between clicks")
    parser.add_argument("--window-manager", choices=WINDOW_MANAGERS, default="openbox")
    args = parser.parse_args()

    desktop = desktop_with(args.window_manager)
    server = FakeServer()
    pinwell = None
    try:
        pinwell = Pinwell(desktop, os.path.realpath(args.program), 1)
        pinwell.connect(server)
        pinwell.move_units(100, 100)
        time.sleep(0.5)
        desktop.quick_clicks(args.clicks, gap=args.gap / 1000)
        # Requests come in as Pinwell works through the presses that waited;
        # three seconds without one ends the count.
        requests = len(server.drain(3))
        lost = args.clicks - requests
        print("window manager: %s, gap %g ms: %d clicks, %d requests, %d lost (%.2f%%)"
              % (args.window_manager, args.gap, args.clicks, requests, lost, 100 * lost / args.clicks))
    finally:
        if pinwell is not None:
            pinwell.kill()
        server.close()
        desktop.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
