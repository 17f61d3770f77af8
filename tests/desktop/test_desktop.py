"""Pinwell on a real desktop: Xvfb with openbox, real input through XTEST, at
the display scale given by PINWELL_SCALE (1 or 2). Run by tests/desktop/run.sh
inside a private network namespace and a private D-Bus session:

    run.sh PINWELL STARTUP_BOX SCALE

Each test starts the real program afresh against a FakeServer on
127.0.0.1:1235.
"""

import os
import subprocess
import time
import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from desktop import LIMIT, Desktop, FakeServer, Pinwell, pump_atspi, wait_until  # noqa: E402

PINWELL = os.environ["PINWELL"]
STARTUP_BOX = os.environ["PINWELL_STARTUP_BOX"]
SCALE = int(os.environ.get("PINWELL_SCALE", "1"))
DESKTOP_ENTRY = os.environ["PINWELL_DESKTOP_ENTRY"]

# Where the controls stand, in window units: a point well inside each.
HOST_FIELD = (60, 519)
CONNECT_BUTTON = (161, 519)
OWN_AREA = (100, 100)

desktop = None


def setUpModule():
    global desktop
    desktop = Desktop()


def tearDownModule():
    desktop.close()


class DesktopTest(unittest.TestCase):
    """A fresh Pinwell and server for every test."""

    def setUp(self):
        self.server = FakeServer()
        self.addCleanup(self.server.close)
        self.pinwell = Pinwell(desktop, PINWELL, SCALE)
        self.addCleanup(self.pinwell.kill)

    def set_host(self, text="127.0.0.1"):
        """Replaces the host field's address, and reads it back before anything
        can press the connect button: nothing but the loopback address is ever
        connected to."""
        host = self.pinwell.controls(Atspi.Role.TEXT)[0]
        self.pinwell.click_units(*HOST_FIELD)
        # Keys typed before the window manager has handed the window the
        # focus would go elsewhere.
        if not wait_until(lambda: self.pinwell.has_state(host, Atspi.StateType.FOCUSED), 3):
            self.fail("the host field did not take the focus")
        desktop.key("a", "Control_L")
        desktop.type(text)
        shown = wait_until(lambda: self.pinwell.text_of(host) == text, 3)
        if not shown:
            self.fail("the host field shows %r, not %r" % (self.pinwell.text_of(host), text))

    def connect(self):
        self.set_host()
        self.pinwell.click_units(*CONNECT_BUTTON)
        self.assertTrue(wait_until(lambda: self.server.connections == 1), "no connection")

    def dismiss(self, box):
        desktop.key("Return")
        self.assertTrue(wait_until(lambda: box.id not in [w.id for w in desktop.clients()]),
                        "the box did not close")


class Identity(DesktopTest):
    def test_main_window_title_class_and_icon(self):
        self.assertEqual(desktop.title(self.pinwell.window), "Client")
        with open(DESKTOP_ENTRY, encoding="utf-8") as entry:
            startup_class = [line.split("=", 1)[1].strip() for line in entry
                             if line.startswith("StartupWMClass=")]
        self.assertEqual(len(startup_class), 1, "the desktop entry names no StartupWMClass")
        self.assertEqual(desktop.wm_class(self.pinwell.window)[1], startup_class[0])
        self.assertIn((32, 32), desktop.icon_sizes(self.pinwell.window))

    def test_error_box_is_titled_error(self):
        self.pinwell.click_units(*OWN_AREA)        # not connected: a failure
        box = self.pinwell.error_box()
        self.assertIsNotNone(box, "no error box")
        self.assertEqual(desktop.title(box), "Error")
        self.dismiss(box)

    def test_connect_button_is_found_by_its_caption(self):
        button = self.pinwell.button_accessible()
        self.assertIn("соединить", button.get_name())
        self.assertNotEqual(button.get_description().strip(), "")


@unittest.skipUnless(SCALE == 1, "the same at every scale")
class StartupFailure(unittest.TestCase):
    def test_startup_error_box_is_titled_application_error(self):
        before = desktop.clients()
        process = subprocess.Popen([STARTUP_BOX], env=desktop.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            box = desktop.new_client(before)
            self.assertIsNotNone(box, "no start-up error box")
            self.assertEqual(desktop.title(box), "Application Error")
            desktop.key("Return")
            self.assertEqual(process.wait(LIMIT), 1)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()


@unittest.skipUnless(SCALE == 1, "the same at every scale")
class NoDisplay(unittest.TestCase):
    def test_exits_1_with_one_line(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        result = subprocess.run([PINWELL], env=env, capture_output=True, text=True, timeout=LIMIT)
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn("display", lines[0].lower())


@unittest.skipUnless(SCALE == 2, "half units need a display scale of 2")
class HalfUnits(DesktopTest):
    """At scale 2 a client pixel is half a unit; halves round to the even neighbour."""

    def test_presses(self):
        self.connect()
        for pixel, request in [((1, 1), "0 0"), ((201, 301), "100 150"), ((203, 303), "102 152"),
                               ((300, 981), "150 490")]:   # row 981 is 490.5: the own area, not the panel
            with self.subTest(pixel=pixel):
                self.pinwell.click(*pixel)
                self.assertEqual(self.server.next_request(), request)

    def test_readout(self):
        for pixel, shown in [((1197, 201), ("598", "100")), ((1195, 203), ("598", "102")),
                             ((1193, 205), ("596", "102"))]:
            with self.subTest(pixel=pixel):
                self.pinwell.move(*pixel)
                self.assertEqual(self.pinwell.wait_readout(shown), shown)


class Pointer(DesktopTest):
    def test_press_sends_whole_units(self):
        self.connect()
        self.pinwell.click_units(100, 200)
        self.assertEqual(self.server.next_request(), "100 200")

    def test_drag_out_of_the_window_shows_minus_one(self):
        self.connect()
        self.pinwell.move(*map(self.pinwell.pixels, OWN_AREA))
        self.assertEqual(self.pinwell.wait_readout(("100", "100")), ("100", "100"))
        desktop.button(1, True)
        self.assertEqual(self.server.next_request(), "100 100")
        _, _, width, _ = desktop.geometry_on_root(self.pinwell.window)
        self.pinwell.move(width + 150, 40)             # right of the window, button held
        self.pinwell.move(width + 160, 50)
        shown = self.pinwell.wait_readout(("-1", "-1"))
        desktop.button(1, False)
        self.assertEqual(shown, ("-1", "-1"))

    def test_shared_edge_goes_to_the_reply_field(self):
        # x = 201 is both Button1's right edge and Edit2's left edge; the later
        # control, Edit2, takes it, and a drag from it holds no capture.
        self.set_host()
        self.pinwell.move(*map(self.pinwell.pixels, (201, 519)))
        desktop.button(1, True)
        # The press is routed where the pointer is when it is processed: wait
        # for the reply field to have taken it before moving on.
        reply = self.pinwell.controls(Atspi.Role.TEXT)[1]
        self.assertTrue(wait_until(lambda: self.pinwell.has_state(reply, Atspi.StateType.FOCUSED), 3),
                        "the reply field did not take the press")
        self.pinwell.move(*map(self.pinwell.pixels, (250, 100)))
        self.pinwell.move(*map(self.pinwell.pixels, (260, 110)))
        shown = self.pinwell.wait_readout(("260", "110"))
        desktop.button(1, False)
        self.assertEqual(shown, ("260", "110"))
        self.assertEqual(self.server.connections, 0, "the connect button was clicked")


class ConnectButton(DesktopTest):
    def focus_button(self):
        self.set_host()
        desktop.key("Tab")
        button = self.pinwell.button_accessible()
        focused = wait_until(lambda: self.pinwell.has_state(button, Atspi.StateType.FOCUSED), 3)
        self.assertTrue(focused, "Tab did not reach the connect button")

    def test_keys_with_a_modifier_do_not_click(self):
        self.focus_button()
        for key, modifier in [("space", "Shift_L"), ("space", "Control_L"), ("Return", "Shift_L"),
                              ("Return", "Control_L"), ("Return", "Alt_L")]:
            with self.subTest(key=key, modifier=modifier):
                desktop.key(key, modifier)
                time.sleep(0.3)
                self.assertEqual(self.server.connections, 0)

    def test_space_clicks_when_pressed(self):
        self.focus_button()
        desktop.key_down("space")
        connected = wait_until(lambda: self.server.connections == 1, 3)
        desktop.key_down("space", False)
        self.assertTrue(connected, "Space did not connect while held down")

    def test_second_press_of_a_double_click_clicks(self):
        self.set_host()
        # The first click connects; the second press, while still held, finds
        # the connection open and fails with "Already connected.".
        self.pinwell.move(*map(self.pinwell.pixels, CONNECT_BUTTON))
        desktop.button(1, True)
        desktop.button(1, False)
        desktop.button(1, True)
        box = self.pinwell.error_box()
        self.pinwell.move(*map(self.pinwell.pixels, OWN_AREA))   # dragged off before the release
        desktop.button(1, False)
        self.assertTrue(wait_until(lambda: self.server.connections == 1), "the first click did not connect")
        self.assertIsNotNone(box, "the second press clicked nothing")
        self.dismiss(box)
        self.assertIsNone(self.pinwell.error_box(0.5), "the release clicked again")


class CloseRequest(DesktopTest):
    def test_close_while_waiting_is_kept_through_the_error_box(self):
        self.connect()
        self.server.hold = True
        self.pinwell.click_units(*OWN_AREA)
        self.assertEqual(self.server.next_request(), "100 100")
        desktop.request_close(self.pinwell.window)       # while the press waits for its reply
        time.sleep(0.3)
        self.server.drop()                               # the wait ends in "Connection Closed Gracefully."
        box = self.pinwell.error_box()
        self.assertIsNotNone(box, "no error box")
        self.dismiss(box)
        self.assertEqual(self.pinwell.exit_code(), 0)

    def test_close_while_waiting_without_failure(self):
        self.connect()
        self.server.hold = True
        self.pinwell.click_units(*OWN_AREA)
        self.assertEqual(self.server.next_request(), "100 100")
        desktop.request_close(self.pinwell.window)
        time.sleep(0.3)
        self.server.release()
        self.assertEqual(self.pinwell.exit_code(), 0)


class LongError(DesktopTest):
    def test_box_fits_the_screen_and_keeps_its_text(self):
        # The y field runs to the end of the reply, blanks and all: 16,000
        # bytes of words that a message box would wrap into a tall column.
        field = " ".join(["abcdefg"] * 2000)
        self.server.reply = lambda line: "1100 " + field
        self.connect()
        self.pinwell.click_units(*OWN_AREA)
        box = self.pinwell.error_box()
        self.assertIsNotNone(box, "no error box")
        left, top, width, height = desktop.work_area()
        x, y, w, h = desktop.geometry_on_root(box)
        self.assertGreaterEqual(x, left)
        self.assertGreaterEqual(y, top)
        self.assertLessEqual(x + w, left + width)
        self.assertLessEqual(y + h, top + height)
        # The whole message is there to read, and OK can be clicked.
        dialog = [child for child in (self.pinwell.accessible().get_child_at_index(i)
                                      for i in range(self.pinwell.accessible().get_child_count()))
                  if child is not None and child.get_name() != "Client"]
        self.assertTrue(dialog, "the box is not on the accessibility bus")
        texts, buttons = [], []

        def walk(node):
            if node.get_role() == Atspi.Role.PUSH_BUTTON:
                buttons.append(node)
            if "Text" in node.get_interfaces():
                texts.append(Atspi.Text.get_text(node, 0, -1))
            elif node.get_role() == Atspi.Role.LABEL:
                texts.append(node.get_name())
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                if child is not None:
                    walk(child)

        walk(dialog[0])
        self.assertTrue(any(field in text for text in texts), "the message is cut")
        self.assertEqual(len(buttons), 1)
        # Qt reports accessible extents in window units.
        extents = buttons[0].get_extents(Atspi.CoordType.SCREEN)
        left, top, right, bottom = (SCALE * v for v in (extents.x, extents.y, extents.x + extents.width,
                                                        extents.y + extents.height))
        self.assertTrue(x <= left and right <= x + w and y <= top and bottom <= y + h,
                        "OK lies outside the box")
        desktop.pointer_to((left + right) // 2, (top + bottom) // 2)
        desktop.button(1, True)
        desktop.button(1, False)
        self.assertTrue(wait_until(lambda: box.id not in [c.id for c in desktop.clients()]),
                        "clicking OK did not close the box")


if __name__ == "__main__":
    unittest.main(verbosity=2)
