"""Pinwell at display scales other than 1 and 2, and across two monitors of
different scales: the client area in device pixels, presses at the panel's
edge, the accessibility tree's extents in screen pixels. Run by
tests/desktop/run.sh inside a private network namespace and a private D-Bus
session:

    run.sh PINWELL STARTUP_BOX 1 test_scales

Each case starts the real program afresh against a FakeServer on
127.0.0.1:1235.
"""

import contextlib
import math
import os
import subprocess
import sys
import unittest
from fractions import Fraction

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402
from Xlib import Xutil  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop import LIMIT, Desktop, FakeServer, Pinwell, extents, wait_until  # noqa: E402

PINWELL = os.environ["PINWELL"]

# The stored client size in window units, and the stored layout below it.
CLIENT = (599, 547)
PANEL_HEIGHT = 56

# Big enough for the window at scale 3 with its frame.
SCREEN = (2000, 1800)

desktop = None


def setUpModule():
    global desktop
    desktop = Desktop(SCREEN)


def tearDownModule():
    desktop.close()


def qt_units(pixels, scale):
    """The window units Qt reads a window of `pixels` device pixels as: their
    size over the scale, rounded half up (exactly, as a decimal scale says)."""
    return math.floor(Fraction(pixels) / Fraction(str(scale)) + Fraction(1, 2))


def pixels_for(units, scale):
    """The device pixels that Qt reads as exactly `units`, as many as cover
    them where it can: those rounded up, or fewer where Qt would read those
    as a unit more."""
    pixels = math.ceil(Fraction(units) * Fraction(str(scale)))
    while qt_units(pixels, scale) > units:
        pixels -= 1
    return pixels


# From 1 to 3 in steps of 0.05. At 1.05, 1.15, 1.2, 1.3, 1.45 and 1.6 the
# pixels that cover 547 units read as 548.
SWEEP = [round(1 + step / 20, 2) for step in range(41)]
PRESSED_AT = (1.05, 1.6, 2.5)


def last_row_of(unit, scale):
    """The last device pixel whose position divided by the scale rounds to
    `unit` (halves to even, and `unit` + 0.5 rounds away from an even unit)."""
    return math.ceil((unit + 0.5) * scale) - 1


class ScaleCase(unittest.TestCase):
    """A fresh Pinwell on `on` (a Desktop) and a server, for one scale."""

    @contextlib.contextmanager
    def started(self, on, scale, env=None, actual_scale=None):
        """Pinwell and its server, both ended on the way out."""
        server = FakeServer()
        try:
            pinwell = Pinwell(on, PINWELL, scale, env, actual_scale)
            try:
                yield pinwell, server
            finally:
                pinwell.close()
        finally:
            server.close()

    def assert_has_the_stored_size(self, on, pinwell):
        expected = tuple(pixels_for(units, pinwell.scale) for units in CLIENT)
        size = lambda: on.client_area(pinwell.window)[2:]   # noqa: E731
        # The window is fitted once it is shown: wait for that.
        wait_until(lambda: size() == expected, 3)
        self.assertEqual(size(), expected, "client area in pixels at scale %s" % pinwell.scale)

    def assert_press_above_the_panel_sends(self, pinwell, server):
        """A press on the last device row whose unit rounds to 490, just above
        Panel1, is the window's own: it sends."""
        pinwell.click(round(401 * pinwell.scale), last_row_of(490, pinwell.scale))
        self.assertEqual(server.next_request(), "401 490")

    def assert_panel_starts_at_491(self, pinwell, server):
        """Row 490 is the window's own, and the first device row of unit 491
        is Panel1's: a press there sends nothing."""
        self.assert_press_above_the_panel_sends(pinwell, server)
        pinwell.click(round(401 * pinwell.scale), last_row_of(490, pinwell.scale) + 1)
        self.assertIsNone(server.next_request(0.3), "a press on unit row 491 was sent")

    def sweep(self, on):
        for scale in SWEEP:
            with self.subTest(scale=scale), self.started(on, scale) as (pinwell, server):
                self.assert_has_the_stored_size(on, pinwell)
                if scale in PRESSED_AT:
                    pinwell.connect(server)
                    self.assert_panel_starts_at_491(pinwell, server)


class UnderAWindowManager(ScaleCase):
    """Under openbox, which resizes a window only in the steps Qt gives it."""

    def test_client_area_is_the_stored_size(self):
        self.sweep(desktop)

    def test_window_has_no_size_limits(self):
        # A sizeable frame without limits of its own: no minimum or maximum
        # in WM_NORMAL_HINTS, or none above nothing and below everything.
        for scale in (1, 2):
            with self.subTest(scale=scale), self.started(desktop, scale) as (pinwell, _):
                self.assert_has_the_stored_size(desktop, pinwell)
                hints = pinwell.window.get_wm_normal_hints()
                if hints.flags & Xutil.PMinSize:
                    self.assertLessEqual(max(hints.min_width, hints.min_height), 1)
                if hints.flags & Xutil.PMaxSize:
                    self.assertGreaterEqual(min(hints.max_width, hints.max_height), 16384)

    def test_scale_from_the_desktops_dpi(self):
        # Xft.dpi 168 is a scale of 1.75, which Qt takes as it is.
        desktop.root.change_property(desktop.atom("RESOURCE_MANAGER"), desktop.atom("STRING"), 8,
                                     b"Xft.dpi:\t168\n")
        desktop.x.sync()
        self.addCleanup(lambda: (desktop.root.delete_property(desktop.atom("RESOURCE_MANAGER")),
                                 desktop.x.sync()))
        with self.started(desktop, None, {"QT_ENABLE_HIGHDPI_SCALING": "1"}, 1.75) as (pinwell, server):
            self.assert_has_the_stored_size(desktop, pinwell)
            pinwell.connect(server)
            self.assert_press_above_the_panel_sends(pinwell, server)


class OnABareServer(ScaleCase):
    """With no window manager, the window has the size Qt asks for."""

    @classmethod
    def setUpClass(cls):
        cls.bare = Desktop(SCREEN, window_manager=False)

    @classmethod
    def tearDownClass(cls):
        cls.bare.close()

    def test_client_area_is_the_stored_size(self):
        self.sweep(self.bare)


def half_up(value):
    return math.floor(value + 0.5)


class AccessibleExtents(ScaleCase):
    """The accessibility tree gives every control where it stands on the
    screen, in device pixels, as the X server has the window."""

    # The stored layout: each control's role, and its rectangle in window
    # units within the client area (Panel1 along the bottom).
    PANEL_TOP = CLIENT[1] - PANEL_HEIGHT
    CONTROLS = [
        (Atspi.Role.TEXT, 0, (0, PANEL_TOP, 121, 56)),           # host field
        (Atspi.Role.PUSH_BUTTON, 0, (121, PANEL_TOP, 80, 56)),
        (Atspi.Role.TEXT, 1, (201, PANEL_TOP, 100, 56)),         # reply field
        (Atspi.Role.LABEL, 0, (301, PANEL_TOP, 92, 25)),
        (Atspi.Role.LABEL, 1, (301, PANEL_TOP + 25, 92, 24)),
    ]

    def test_extents_are_screen_pixels(self):
        for scale in (1, 1.5, 2):
            with self.subTest(scale=scale), self.started(desktop, scale) as (pinwell, _):
                self.assert_has_the_stored_size(desktop, pinwell)
                left, top, width, height = desktop.client_area(pinwell.window)
                frame = [w for w in pinwell.top_levels() if w.get_name() == "Client"][0]
                self.assertEqual(extents(frame), (left, top, width, height), "the window")
                for role, index, (x, y, w, h) in self.CONTROLS:
                    control = pinwell.controls(role)[index]
                    x0, y0 = left + half_up(x * scale), top + half_up(y * scale)
                    x1, y1 = left + half_up((x + w) * scale), top + half_up((y + h) * scale)
                    self.assertEqual(extents(control), (x0, y0, x1 - x0, y1 - y0), control.get_name())
                    # What stands at a point of the screen is what the extents say.
                    found = Atspi.Component.get_accessible_at_point(
                        frame, (x0 + x1) // 2, (y0 + y1) // 2, Atspi.CoordType.SCREEN)
                    while found is not None and found != control and found.get_child_count():
                        found = Atspi.Component.get_accessible_at_point(
                            found, (x0 + x1) // 2, (y0 + y1) // 2, Atspi.CoordType.SCREEN)
                    self.assertEqual(found, control, "the control at its own centre")



class TwoMonitors(ScaleCase):
    """One X screen split into two monitors side by side, the left at scale
    1 and the right at scale 2, as a desktop with per-monitor scales sets
    them (QT_SCREEN_SCALE_FACTORS with two xrandr monitors)."""

    MONITOR = 1200

    @classmethod
    def setUpClass(cls):
        def two_monitors(on):
            # The left monitor takes over the screen's one output; the right
            # one has none, as on a split display.
            for name, x, output in (("LEFT", 0, "screen"), ("RIGHT", cls.MONITOR, "none")):
                subprocess.run(["xrandr", "--setmonitor", name, "%d/300x%d/300+%d+0" % (
                    cls.MONITOR, cls.MONITOR, x), output], env=on.env, check=True,
                    stdout=subprocess.DEVNULL, timeout=LIMIT)
        cls.split = Desktop((2 * cls.MONITOR, cls.MONITOR), before_window_manager=two_monitors)

    @classmethod
    def tearDownClass(cls):
        cls.split.close()

    BLACK, GREY = (0, 0, 0), (224, 224, 224)

    def test_window_keeps_its_size_layout_and_marks_in_units(self):
        with self.started(self.split, None, {"QT_SCREEN_SCALE_FACTORS": "1;2"}, 1) as (pinwell, server):
            # A 20 x 20 mark where the press was, except at the panel's edge.
            server.reply = lambda line: FakeServer.FAR_AWAY if line.endswith(" 490") else "1" + line
            pinwell.connect(server)
            self.split.move_frame(pinwell.window, 100, 100)
            self.assert_on_monitor(pinwell, server, press=(100, 100))
            for step, (scale, x) in enumerate(((2, self.MONITOR + 100), (1, 100), (2, self.MONITOR + 100))):
                self.split.move_frame(pinwell.window, x, 100)
                pinwell.scale = scale
                self.assert_on_monitor(pinwell, server, press=(200 + 60 * step, 300))

    def test_window_keeps_the_size_the_user_gave_it(self):
        with self.started(self.split, None, {"QT_SCREEN_SCALE_FACTORS": "1;2"}, 1) as (pinwell, _):
            self.split.move_frame(pinwell.window, 100, 100)
            self.assert_has_the_stored_size(self.split, pinwell)
            self.split.move_frame(pinwell.window, 100, 100, (560, 520))   # as a user's drag leaves it
            for size, x in (((1120, 1040), self.MONITOR + 20), ((560, 520), 100)):
                self.split.move_frame(pinwell.window, x, 100)
                shown = lambda: self.split.client_area(pinwell.window)[2:]   # noqa: E731
                wait_until(lambda: shown() == size, 3)
                self.assertEqual(shown(), size)

    def assert_on_monitor(self, pinwell, server, press):
        scale = pinwell.scale
        self.assert_has_the_stored_size(self.split, pinwell)
        # The own area reaches down to Panel1, which takes its own presses.
        self.assert_press_above_the_panel_sends(pinwell, server)
        pinwell.click_units(347, 503)       # the readout labels, on Panel2
        self.assertIsNone(server.next_request(0.3), "a press on the panel was sent")
        # A new mark, and the first one, where their units say.
        pinwell.click_units(*press)
        self.assertEqual(server.next_request(), "%d %d" % press)
        pinwell.move_units(590, 10)
        for x, y in ((100, 100), press):
            self.assertTrue(wait_until(lambda: pinwell.pixel(x * scale, y * scale) == self.BLACK, 3),
                            "the mark at (%d, %d) at scale %d" % (x, y, scale))
            self.assertEqual(pinwell.pixel((x + 10) * scale, (y + 10) * scale), self.GREY)
            self.assertNotEqual(pinwell.pixel((x + 20) * scale, (y + 20) * scale), self.BLACK)


if __name__ == "__main__":
    unittest.main(verbosity=2)
