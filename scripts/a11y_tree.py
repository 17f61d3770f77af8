#!/usr/bin/python3
"""Walks Pinwell's accessibility tree over AT-SPI, prints it and checks it.

Run by scripts/a11y-tree.sh, which provides the X display, the private D-Bus
session and accessibility buses and the running program:
    a11y_tree.py --pid PID --window XID [--connect]

Prints every accessible of the program as "role "name" "description"", then
one PASS or FAIL line per check, and exits 1 when any check fails.

The controls are found by where they stand in the window, not by their
names or roles, so a missing name or a wrong role shows up as a failure
instead of a control that cannot be found.

With --connect it also drives the connect path from the keyboard: it types
127.0.0.1 into the host field, reads the field back through AT-SPI and only
then presses Space on the connect button, so the field's default address is
never connected to.
"""

import argparse
import os
import subprocess
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# The AT-SPI reader this check shares with the desktop tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from accessibility import children, extents, find_application, has_state, pump, text_of, walk  # noqa: E402

# Where each control stands, in window units (the window's stored layout):
# a point well inside it.
CONTROLS = [
    ("host field", (60, 519), {Atspi.Role.TEXT, Atspi.Role.ENTRY}),
    ("connect button", (161, 519), {Atspi.Role.PUSH_BUTTON}),
    ("reply field", (251, 519), {Atspi.Role.TEXT, Atspi.Role.ENTRY}),
    ("pointer X label", (347, 503), {Atspi.Role.LABEL}),
    ("pointer Y label", (347, 528), {Atspi.Role.LABEL}),
]
LOOPBACK = "127.0.0.1"
# A point in the window's own area, above the bottom panel.
PRESS_AT = (200, 150)

failures = []


def report(ok, what):
    print(("PASS  " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)
    return ok


def role_name(accessible):
    return accessible.get_role_name()


def print_tree(accessible, depth=0):
    print('{}{} "{}" "{}"'.format("  " * depth, role_name(accessible), accessible.get_name(),
                                  accessible.get_description()))
    for child in children(accessible):
        print_tree(child, depth + 1)


def smallest_at(objects, x, y):
    """The smallest accessible whose bounds hold the screen point (x, y): the
    control itself rather than the panel or layer around it."""
    best = None
    for accessible in objects:
        left, top, width, height = extents(accessible)
        if width > 0 and height > 0 and left <= x < left + width and top <= y < top + height:
            if best is None or width * height < best[0]:
                best = (width * height, accessible)
    return best[1] if best else None


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


class FocusWatch:
    """Collects the objects AT-SPI reports as gaining the focus."""

    def __init__(self):
        self.gained = []
        self.listener = Atspi.EventListener.new(self.on_event)
        self.listener.register("object:state-changed:focused")

    def on_event(self, event):
        if event.detail1 == 1:
            self.gained.append(event.source)

    def expect(self, target, label, seconds=3):
        """Waits for AT-SPI to report target as focused: both the focus event
        and the object's own FOCUSED state."""
        reported = pump(seconds, lambda: target in self.gained)
        focused = has_state(target, Atspi.StateType.FOCUSED)
        return report(reported and focused,
                      "focus on the {}: event {}, FOCUSED state {}".format(
                          label, "reported" if reported else "missing", "set" if focused else "unset"))


def check_controls(application):
    top_levels = list(children(application))
    if not top_levels:
        report(False, "the program shows no window")
        return {}
    window = top_levels[0]
    report(len(top_levels) == 1 and window.get_role() == Atspi.Role.FRAME and window.get_name() == "Client",
           'the window is a frame named "Client" (found {} "{}")'.format(role_name(window), window.get_name()))
    origin_x, origin_y, _, _ = extents(window)
    objects = list(walk(window))
    # To AT-SPI clients a frame is a top-level window; a panel must not pose as one.
    inner_frames = [accessible for accessible in objects[1:] if accessible.get_role() == Atspi.Role.FRAME]
    report(not inner_frames, "no part of the window poses as a window ({} inner frame(s))".format(len(inner_frames)))
    found = {}
    for label, (x, y), roles in CONTROLS:
        accessible = smallest_at(objects, origin_x + x, origin_y + y)
        if accessible is None:
            report(False, "the {}: nothing accessible at ({}, {})".format(label, x, y))
            continue
        found[label] = accessible
        name, description = accessible.get_name(), accessible.get_description()
        report(accessible.get_role() in roles and name.strip() != "" and description.strip() != "",
               'the {}: {} "{}" "{}"'.format(label, role_name(accessible), name, description))
    return found


def check_keyboard(window_id, found, connect):
    watch = FocusWatch()
    host, button, reply = (found[name] for name in ("host field", "connect button", "reply field"))
    report(not any(has_state(control, Atspi.StateType.FOCUSED) for control in (host, button, reply)),
           "no control has the focus when the window opens")
    xdotool("windowfocus", "--sync", str(window_id))
    for key, target, label in (("Tab", host, "host field"), ("Tab", button, "connect button"),
                               ("Tab", reply, "reply field"), ("Tab", host, "host field"),
                               ("shift+Tab", reply, "reply field"), ("Tab", host, "host field")):
        watch.gained.clear()
        xdotool("key", "--clearmodifiers", key)
        if not watch.expect(target, "{} after {}".format(label, key)):
            return
    if not connect:
        return

    # The focus is on the host field again. Replace its text and read it back
    # before anything can press the button.
    xdotool("key", "--clearmodifiers", "ctrl+a")
    xdotool("type", "--delay", "20", LOOPBACK)
    typed = pump(3, lambda: text_of(host) == LOOPBACK)
    if not report(typed, 'the host field reads "{}" through AT-SPI'.format(text_of(host))):
        return
    watch.gained.clear()
    xdotool("key", "--clearmodifiers", "Tab")
    if not watch.expect(button, "connect button"):
        return
    if text_of(host) != LOOPBACK:   # nothing but the loopback address is ever connected to
        report(False, "the host field changed before the connect button was pressed")
        return
    xdotool("key", "--clearmodifiers", "space")
    # A failed connection would open a message box, which main() looks for.
    pump(1)
    xdotool("mousemove", "--window", str(window_id), str(PRESS_AT[0]), str(PRESS_AT[1]), "click", "1")
    got_reply = pump(5, lambda: (text_of(reply) or "") != "")
    report(got_reply, 'Space on the connect button connected; a press put the reply "{}" in the reply '
           "field, read through AT-SPI".format(text_of(reply)))
    # A label's text reaches AT-SPI as its name.
    labels = (found["pointer X label"], found["pointer Y label"])
    expected = (str(PRESS_AT[0]), str(PRESS_AT[1]))
    read = pump(3, lambda: tuple(label.get_name() for label in labels) == expected)
    report(read, "the pointer readout reads {} through AT-SPI (expected {})".format(
        tuple(label.get_name() for label in labels), expected))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pid", type=int, required=True, help="process id of the running pinwell")
    parser.add_argument("--window", type=int, required=True, help="X window id of its window")
    parser.add_argument("--connect", action="store_true",
                        help="also connect to 127.0.0.1 from the keyboard and press once")
    options = parser.parse_args()

    Atspi.init()
    application = find_application(options.pid, 20)
    if application is None:
        print("FAIL  no accessible application with process id {} on the AT-SPI bus".format(options.pid))
        return 1
    print_tree(application)
    print()
    found = check_controls(application)
    if all(name in found for name in ("host field", "connect button", "reply field")):
        check_keyboard(options.window, found, options.connect)
    top_levels = [role_name(child) + ' "' + child.get_name() + '"' for child in children(application)]
    report(len(top_levels) == 1, "no message box opened (top-level accessibles: {})".format(", ".join(top_levels)))
    print()
    print("{} check(s) failed".format(len(failures)) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
