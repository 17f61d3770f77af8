"""Pinwell on a real desktop: Xvfb with openbox, real input through XTEST, at
the display scale given by PINWELL_SCALE (1 or 2). Run by tests/desktop/run.sh
inside a private network namespace and a private D-Bus session:

    run.sh PINWELL STARTUP_BOX SCALE

Each test starts the real program afresh against a FakeServer on
127.0.0.1:1235.
"""

import os
import subprocess
import sys
import time
import unittest

import gi
from Xlib import X
from Xlib.protocol import event

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop import LIMIT, Desktop, FakeServer, Pinwell, descendants, has_state, wait_until  # noqa: E402

PINWELL = os.environ["PINWELL"]
STARTUP_BOX = os.environ["PINWELL_STARTUP_BOX"]
SCALE = int(os.environ.get("PINWELL_SCALE", "1"))
DESKTOP_ENTRY = os.environ["PINWELL_DESKTOP_ENTRY"]

# Where the controls stand, in window units: a point well inside each.
HOST_FIELD = Pinwell.HOST_FIELD
CONNECT_BUTTON = Pinwell.CONNECT_BUTTON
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
        self.addCleanup(self.pinwell.close)

    def set_host(self):
        self.pinwell.set_host()

    def connect(self):
        self.pinwell.connect(self.server)

    def dismiss(self, box):
        desktop.key("Return")
        self.assertTrue(wait_until(lambda: not desktop.is_managed(box)), "the box did not close")


class Identity(DesktopTest):
    def test_main_window_title_size_class_and_icon(self):
        self.assertEqual(desktop.title(self.pinwell.window), "Client")
        _, _, width, height = desktop.client_area(self.pinwell.window)
        self.assertEqual((width, height), (599 * SCALE, 547 * SCALE))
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
        before = desktop.managed()
        process = subprocess.Popen([STARTUP_BOX], env=desktop.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            box = desktop.new_managed(before)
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


class Marks(DesktopTest):
    """Presses with each button against a server that answers with a mark at
    the pressed point, its flag cycling through 1 (20 x 20), 0 (1 x 1) and x
    (50 x 50); the marks as they stand on the screen."""

    BLACK, GREY = (0, 0, 0), (224, 224, 224)

    def setUp(self):
        super().setUp()
        flags = iter("10x" * 10)
        self.server.reply = lambda line: next(flags) + line

    def assert_pixel(self, ux, uy, colour, inside=(0, 0), equal=True):
        """The colour at window units (ux, uy), or at the last device pixel
        before them where `inside` is (1, 1): marks cover whole pixels at any scale."""
        px, py = (self.pinwell.pixels(u) - i for u, i in zip((ux, uy), inside))
        shown = self.pinwell.pixel(px, py)
        (self.assertEqual if equal else self.assertNotEqual)(shown, colour, "pixel (%d, %d)" % (px, py))

    def test_presses_place_marks_sized_by_the_flag(self):
        self.connect()
        self.assertIsNone(self.server.next_request(0.3), "connecting sent something")
        for x, y, button in [(100, 200, 1), (300, 100, 3), (400, 300, 2)]:
            self.pinwell.click_units(x, y, button)
            self.assertEqual(self.server.next_request(), "%d %d" % (x, y))

        self.pinwell.click_units(110, 210)   # inside the first mark
        self.pinwell.click_units(350, 520)   # on the bottom panel, by the labels
        self.assertIsNone(self.server.next_request(0.5), "a press on a mark or the panel was sent")

        self.pinwell.move_units(250, 250)
        # The 20 x 20 mark: its outline on its inside edges, a grey fill.
        self.assert_pixel(100, 200, self.BLACK)
        self.assert_pixel(120, 220, self.BLACK, inside=(1, 1))
        self.assert_pixel(110, 210, self.GREY)
        self.assert_pixel(120, 220, self.BLACK, equal=False)
        # The 1 x 1 mark, and the 50 x 50 one.
        self.assert_pixel(300, 100, self.BLACK)
        self.assert_pixel(301, 101, self.BLACK, equal=False)
        self.assert_pixel(400, 300, self.BLACK)
        self.assert_pixel(450, 350, self.BLACK, inside=(1, 1))
        self.assert_pixel(425, 325, self.GREY)


class Closing(DesktopTest):
    def test_close_request_ends_with_0_and_closes_the_connection(self):
        self.connect()
        desktop.request_close(self.pinwell.window)
        self.assertEqual(self.pinwell.exit_code(), 0)
        self.assertTrue(self.server.closed.wait(LIMIT), "the connection was not closed")


class Pointer(DesktopTest):
    def test_drag_out_of_the_window_shows_minus_one(self):
        self.connect()
        self.pinwell.move(*map(self.pinwell.pixels, OWN_AREA))
        self.assertEqual(self.pinwell.wait_readout(("100", "100")), ("100", "100"))
        desktop.button(1, True)
        self.assertEqual(self.server.next_request(), "100 100")
        _, _, width, _ = desktop.client_area(self.pinwell.window)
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
        self.assertTrue(wait_until(lambda: has_state(reply, Atspi.StateType.FOCUSED), 3),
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
        focused = wait_until(lambda: has_state(button, Atspi.StateType.FOCUSED), 3)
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


class LatePress(DesktopTest):
    """A press made while a handler waits is processed once the wait is over,
    with the pointer where it is then; a press made afterwards carries its
    own position."""

    def test_press_processed_late_carries_the_position_of_then(self):
        self.connect()
        self.server.hold = True
        self.pinwell.click_units(100, 100)
        self.assertEqual(self.server.next_request(), "100 100")
        self.pinwell.click_units(300, 250)               # waits behind the first press
        self.pinwell.move_units(400, 350)
        time.sleep(0.3)
        self.server.release()
        self.assertEqual(self.server.next_request(), "400 350")
        for x, y in [(200, 150), (201, 151)]:
            self.pinwell.click_units(x, y)
            self.assertEqual(self.server.next_request(), "%d %d" % (x, y))

    def test_double_click_stays_where_its_press_waited(self):
        # Qt makes a double click of the second press once the press's handler
        # has returned. It is the same press: dragged onto the button while the
        # handler waits, it presses nothing there, and its release clicks
        # nothing ("Already connected." would show).
        self.connect()
        self.pinwell.click_units(*OWN_AREA)
        self.assertEqual(self.server.next_request(), "100 100")
        self.server.hold = True
        desktop.button(1, True)
        self.assertEqual(self.server.next_request(), "100 100")
        self.pinwell.move_units(*CONNECT_BUTTON)
        time.sleep(0.3)
        self.server.release()
        time.sleep(0.3)
        desktop.button(1, False)
        self.assertIsNone(self.pinwell.error_box(1.0), "the button was clicked")


@unittest.skipUnless(SCALE == 1, "the same at every scale")
class PressBurst(unittest.TestCase):
    """Clicks made far faster than a hand against a server that answers at
    once: each press waits for its reply with the event loop stopped, the
    clicks made meanwhile queue behind it, and every press is sent, the
    second press of each double click Qt makes of them included. On a bare X
    server: under a window manager that grabs the press on the window to
    focus it (openbox, as the rest of this tier has it), the X server itself
    drops clicks made this fast (docs/desktop.md, "Presses made during a
    wait")."""

    CLICKS = 300

    @classmethod
    def setUpClass(cls):
        cls.bare = Desktop(window_manager=False)

    @classmethod
    def tearDownClass(cls):
        cls.bare.close()

    def test_every_press_of_a_burst_is_sent_in_turn(self):
        server = FakeServer()
        self.addCleanup(server.close)
        pinwell = Pinwell(self.bare, PINWELL)
        self.addCleanup(pinwell.close)
        pinwell.connect(server)
        pinwell.move_units(*OWN_AREA)
        self.bare.quick_clicks(self.CLICKS)
        requests = server.drain()
        self.assertEqual(len(requests), self.CLICKS)
        self.assertEqual(requests, ["%d %d" % OWN_AREA] * self.CLICKS)


class CloseRequestCases:
    """A close asked for through the window manager while a press waits for
    its reply: the window manager passes it on as WM_DELETE_WINDOW, which the
    program reads only once the wait is over. When a wait ends in an error
    box, the window closes once the box is dismissed. Each subclass asks for
    the close its own way (close_request)."""

    def close_while_waiting(self, close, then):
        self.connect()
        self.server.hold = True
        self.pinwell.click_units(*OWN_AREA)
        self.assertEqual(self.server.next_request(), "100 100")
        close()
        time.sleep(0.3)
        then()
        self.assertEqual(self.pinwell.exit_code(), 0)

    def fail_with_a_box(self):
        self.server.drop()                               # "Connection Closed Gracefully."
        box = self.pinwell.error_box()
        self.assertIsNotNone(box, "no error box")
        self.dismiss(box)

    def test_kept_through_the_error_box(self):
        self.close_while_waiting(self.close_request, self.fail_with_a_box)

    def test_closes_after_the_reply(self):
        self.close_while_waiting(self.close_request, self.server.release)

    def test_kept_behind_a_press_whose_wait_ends_in_an_error_box(self):
        # The program reads the second press and the close request together,
        # once the first reply is in; the second press then waits in turn and
        # fails, and the close request must outlive its box.
        def press_then_close():
            self.pinwell.click_units(300, 200)
            self.close_request()

        def second_press_fails():
            self.server.answer_held()
            self.assertEqual(self.server.next_request(), "300 200")
            self.fail_with_a_box()

        self.close_while_waiting(press_then_close, second_press_fails)


class CloseRequestByAltF4(CloseRequestCases, DesktopTest):
    def close_request(self):
        desktop.key("F4", "Alt_L")


class CloseRequestByNetCloseWindow(CloseRequestCases, DesktopTest):
    """_NET_CLOSE_WINDOW is what a taskbar or a pager sends."""

    def close_request(self):
        message = event.ClientMessage(window=self.pinwell.window,
                                      client_type=desktop.atom("_NET_CLOSE_WINDOW"),
                                      data=(32, [X.CurrentTime, 2, 0, 0, 0]))
        desktop.root.send_event(message, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        desktop.x.sync()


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
        x, y, w, h = desktop.client_area(box)
        self.assertGreaterEqual(x, left)
        self.assertGreaterEqual(y, top)
        self.assertLessEqual(x + w, left + width)
        self.assertLessEqual(y + h, top + height)
        # The whole message is there to read, and OK can be clicked.
        boxes = [top for top in self.pinwell.top_levels() if top.get_name() != "Client"]
        self.assertEqual(len(boxes), 1, "the box is not on the accessibility bus")
        messages = [label for label in descendants(boxes[0], Atspi.Role.LABEL)
                    if field in label.get_name()]
        self.assertEqual(len(messages), 1, "the message is cut")
        buttons = descendants(boxes[0], Atspi.Role.PUSH_BUTTON)
        self.assertEqual(len(buttons), 1)
        # Accessible extents are in screen pixels.
        extents = buttons[0].get_extents(Atspi.CoordType.SCREEN)
        left, top, right, bottom = (extents.x, extents.y, extents.x + extents.width,
                                    extents.y + extents.height)
        self.assertTrue(x <= left and right <= x + w and y <= top and bottom <= y + h,
                        "OK lies outside the box")
        desktop.click((left + right) // 2, (top + bottom) // 2)
        self.assertTrue(wait_until(lambda: not desktop.is_managed(box)),
                        "clicking OK did not close the box")


if __name__ == "__main__":
    unittest.main(verbosity=2)
