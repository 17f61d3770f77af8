"""An X server for the tests that run the real program: a private Xvfb, and
the few things a user (or a window manager) does on it, through real X input
(XTEST). Shared by tests/desktop and tests/scripts; every wait is bounded.
"""

import os
import select
import subprocess
import time

from Xlib import X, XK, Xatom, display
from Xlib.error import XError
from Xlib.ext import xtest
from Xlib.protocol import event

LIMIT = 10.0


def wait_until(condition, limit=LIMIT, step=0.02):
    """Polls condition until it holds or the time is up; returns its last value."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def stop_all(processes):
    """Ends the processes, newest first."""
    for process in reversed(processes):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=LIMIT)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def start_xvfb(processes, screen="1024x768x24", log=subprocess.DEVNULL):
    """Starts a fresh Xvfb, appended to processes, on a display number it
    picks itself (so no other X server on the machine is in the way), and
    returns the display's name; None when it does not come up in time.
    Inside `scripts/private-net.sh --private-x11` the displays are this
    session's alone, and a lock file in the shared /tmp would only clash with
    another session's."""
    read_end, write_end = os.pipe()
    private = ["-nolock"] if os.environ.get("PINWELL_PRIVATE_X11") else []
    processes.append(subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp", *private],
        pass_fds=[write_end], stdout=log, stderr=log))
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + LIMIT
    # The number comes as one line once the server accepts clients.
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        if not select.select([read_end], [], [], max(0, deadline - time.monotonic()))[0]:
            break
        chunk = os.read(read_end, 32)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip().isdigit():
        return None
    return ":" + number.decode().strip()


class Screen:
    """One X display: its windows as a window manager sees them, and real
    pointer and keyboard input. Positions are in pixels of the screen."""

    def __init__(self, name):
        self.name = name
        self.x = display.Display(name)
        self.root = self.x.screen().root
        # A key held down through XTEST stays down: no repeats from the server.
        self.x.change_keyboard_control(auto_repeat_mode=X.AutoRepeatModeOff)

    def close(self):
        self.x.close()

    # What a window manager reads.

    def atom(self, name):
        return self.x.intern_atom(name)

    def property(self, window, name, kind=X.AnyPropertyType):
        try:
            value = window.get_full_property(self.atom(name), kind)
        except XError:
            return None
        return value.value if value is not None else None

    def window_named(self, title):
        """A mapped top-level window with this WM_NAME, where no window manager
        has reparented it."""
        for child in self.root.query_tree().children:
            if child.get_wm_name() == title and child.get_attributes().map_state == X.IsViewable:
                return child
        return None

    def managed(self):
        """The windows a window manager manages (_NET_CLIENT_LIST), oldest first."""
        ids = self.property(self.root, "_NET_CLIENT_LIST") or []
        return [self.x.create_resource_object("window", i) for i in ids]

    def new_managed(self, known, limit=LIMIT):
        """A managed window that is not among `known`, once one appears."""
        ids = {w.id for w in known}
        found = wait_until(lambda: [w for w in self.managed() if w.id not in ids], limit)
        return found[0] if found else None

    def is_managed(self, window):
        return window.id in [w.id for w in self.managed()]

    def title(self, window):
        """The title a window manager shows: _NET_WM_NAME."""
        value = self.property(window, "_NET_WM_NAME", self.atom("UTF8_STRING"))
        return value.decode("utf-8") if value is not None else None

    def wm_class(self, window):
        value = self.property(window, "WM_CLASS", Xatom.STRING)
        return tuple(part.decode() for part in value.split(b"\0")[:2]) if value else None

    def icon_sizes(self, window):
        """(width, height) of every image in _NET_WM_ICON."""
        data = list(self.property(window, "_NET_WM_ICON", Xatom.CARDINAL) or [])
        sizes = []
        while len(data) >= 2:
            width, height = data[0], data[1]
            sizes.append((width, height))
            data = data[2 + width * height:]
        return sizes

    def client_area(self, window):
        """(x, y, width, height) of the window's client area on the screen."""
        geometry = window.get_geometry()
        at = window.translate_coords(self.root, 0, 0)
        return -at.x, -at.y, geometry.width, geometry.height

    def work_area(self):
        area = self.property(self.root, "_NET_WORKAREA", Xatom.CARDINAL)
        if area:
            return tuple(area[:4])
        geometry = self.root.get_geometry()
        return 0, 0, geometry.width, geometry.height

    def pixel(self, x, y):
        """The colour at a screen pixel, as (red, green, blue)."""
        data = self.root.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF).data
        return data[2], data[1], data[0]   # BGRX on a 24-bit TrueColor screen

    # Real input.

    def pointer_to(self, x, y):
        xtest.fake_input(self.x, X.MotionNotify, x=int(x), y=int(y))
        self.x.sync()

    def button(self, number, down):
        xtest.fake_input(self.x, X.ButtonPress if down else X.ButtonRelease, number)
        self.x.sync()
        # At a hand's pace. Under a window manager that grabs the press on a
        # window to focus it, the X server drops a click made before the
        # window manager has let the previous press through (docs/desktop.md,
        # "Presses made during a wait").
        time.sleep(0.03)

    def click(self, x, y, number=1):
        self.pointer_to(x, y)
        self.button(number, True)
        self.button(number, False)

    def quick_clicks(self, count, number=1, gap=0.0):
        """`count` clicks where the pointer is, faster than a hand: each a
        press and a release with only a round trip to the server after each,
        and `gap` seconds before the next."""
        for _ in range(count):
            for kind in (X.ButtonPress, X.ButtonRelease):
                xtest.fake_input(self.x, kind, number)
                self.x.sync()
            if gap:
                time.sleep(gap)

    def key_down(self, name, down=True):
        code = self.x.keysym_to_keycode(XK.string_to_keysym(name))
        xtest.fake_input(self.x, X.KeyPress if down else X.KeyRelease, code)
        self.x.sync()

    def key(self, name, *modifiers):
        for modifier in modifiers:
            self.key_down(modifier)
        self.key_down(name)
        self.key_down(name, False)
        for modifier in reversed(modifiers):
            self.key_down(modifier, False)

    def type(self, text):
        for ch in text:
            self.key(ch if ch.isalnum() else {".": "period"}[ch])

    def move_frame(self, window, x, y, size=None):
        """Asks the window manager to move a window's frame to (x, y), and to
        give its client area `size` where one is given, as a pager or a
        user's drag would (_NET_MOVERESIZE_WINDOW); waits until it has done
        so (to a place or size other than the window's before)."""
        flags = (1 << 8) | (1 << 9) | (2 << 12) | X.NorthWestGravity   # x and y, from a pager
        if size is not None:
            flags |= (1 << 10) | (1 << 11)
        before = self.client_area(window)
        message = event.ClientMessage(window=window, client_type=self.atom("_NET_MOVERESIZE_WINDOW"),
                                      data=(32, [flags, x, y, *(size or (0, 0))]))
        self.root.send_event(message, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.x.sync()
        # The window manager moves it in its own time; a position read
        # before that would send input to where the window was.
        wait_until(lambda: self.client_area(window) != before, 3)

    def close_through_window_manager(self, window):
        """What a pager or a task bar sends to close a window: the window
        manager's _NET_CLOSE_WINDOW, which it turns into WM_DELETE_WINDOW."""
        message = event.ClientMessage(window=window, client_type=self.atom("_NET_CLOSE_WINDOW"),
                                      data=(32, [X.CurrentTime, 2, 0, 0, 0]))
        self.root.send_event(message, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.x.sync()

    def request_close(self, window):
        """What a window manager's close button sends: WM_DELETE_WINDOW."""
        message = event.ClientMessage(window=window, client_type=self.atom("WM_PROTOCOLS"),
                                      data=(32, [self.atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        window.send_event(message)
        self.x.sync()
