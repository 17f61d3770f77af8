"""Reading a running program's accessibility tree over AT-SPI, as a screen
reader meets it: the one reader that the desktop tests (tests/desktop) and
the accessibility check (scripts/a11y_tree.py) share. Every wait is bounded.

Needs Debian's python3-gi and gir1.2-atspi-2.0. The caller starts the
accessibility bus and then calls Atspi.init().
"""

import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def pump(seconds=0.0, until=None):
    """Lets AT-SPI deliver what it has queued (it runs on the GLib main loop),
    until `until` holds or `seconds` are up; returns whether it held (or
    True without a condition)."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while True:
        while context.pending():
            context.iteration(False)
        if until is None:
            if time.monotonic() >= deadline:
                return True
        elif until():
            return True
        elif time.monotonic() >= deadline:
            return False
        time.sleep(0.02)


def children(accessible):
    for index in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(index)
        if child is not None:
            yield child


def walk(accessible):
    """The accessible and everything under it, depth first."""
    yield accessible
    for child in children(accessible):
        yield from walk(child)


def descendants(accessible, role=None):
    """The accessibles under `accessible` (itself included) of one role, or all."""
    return [a for a in walk(accessible) if role is None or a.get_role() == role]


def find_application(pid, seconds=10.0):
    """The program with process id `pid` on the accessibility bus, once it
    shows a window there; None when it does not in time."""
    found = []

    def shown():
        for application in children(Atspi.get_desktop(0)):
            if application.get_process_id() == pid and application.get_child_count() > 0:
                found.append(application)
                return True
        return False

    return found[0] if pump(seconds, shown) else None


def extents(accessible):
    """(x, y, width, height) on the screen, in pixels."""
    box = accessible.get_extents(Atspi.CoordType.SCREEN)
    return box.x, box.y, box.width, box.height


def has_state(accessible, state):
    """The accessible's state now, not as AT-SPI last cached it."""
    pump()
    accessible.clear_cache()
    return accessible.get_state_set().contains(state)


def text_of(accessible):
    """The whole text of an accessible with the Text interface, now; None
    for one without it."""
    pump()
    accessible.clear_cache()
    if "Text" not in accessible.get_interfaces():
        return None
    return Atspi.Text.get_text(accessible, 0, -1)
