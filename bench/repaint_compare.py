#!/usr/bin/python3
"""Shows that two builds of Pinwell put the same pixels on the screen: runs
each on the same desktop (Xvfb, openbox, XTEST input, the desktop tier's
helpers) through the same sequence of presses, and compares the screen,
pixel for pixel, after every step.

    bench/repaint_compare.sh OLD_PINWELL NEW_PINWELL [SCALE...]

The sequence covers what a partial repaint could get wrong: overlapping
marks, marks over the panel and each of its controls, fractional places,
marks partly outside the window, a press stopped half-way by a bad number
(the error box over the window, then dismissed), a resize of the window, and
an expose after another window covered Pinwell. Run it through the .sh
wrapper: it needs port 1235 and an X display of its own.
"""

import hashlib
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from desktop import Desktop, FakeServer, Pinwell, wait_until  # noqa: E402
from Xlib import X  # noqa: E402

HOST_FIELD = (60, 519)
CONNECT_BUTTON = (161, 519)
PRESS_AT = (560, 20)   # free ground for every press; the reply says where the mark goes

# (what the step shows, the reply to its press); None: the step is an action.
STEPS = [
    ("a 20 x 20 mark", "1100 100"),
    ("a 50 x 50 mark over it", "x110 110"),
    ("a 1 x 1 mark over both", "0115 115"),
    ("the first mark again, in front", "1100 100"),
    ("over the connect button", "x130 480"),
    ("over the host field", "x10 500"),
    ("over the reply field", "1250 520"),
    ("over the readout", "x360 500"),
    ("right of the readout", "1450 530"),
    ("fractional", "0100.5 7.5"),
    ("fractional, 20 x 20", "133.3 44.7"),
    ("partly outside, top left", "x-10 -20"),
    ("partly outside, right", "x580 200"),
    ("partly outside, bottom", "1300 540"),
    ("at an infinity", "11E39 5"),
    ("a bad y field: mark at (x, 0) and the error box", "1250 oops"),
    ("dismissing the box", None),
    ("a press after the box", "1200 300"),
    ("enlarging the window", None),
    ("a mark in the new area", "x650 560"),
    ("covering and uncovering the window", None),
    ("a last mark", "1400 400"),
    # Overlapping 50 x 50 marks hide whole stretches of the window's
    # background, which a full repaint then leaves unfilled beneath them.
    ("a field of overlapping marks",
     ["x%d %d" % (300 + 35 * i, 40 + 35 * j) for j in range(5) for i in range(5)]),
    ("covering and uncovering the field", None),
]


class Run:
    def __init__(self, desktop, program, scale):
        self.desktop = desktop
        self.replies = []
        self.server = FakeServer()
        self.server.reply = lambda line: self.replies.pop(0) if self.replies else FakeServer.FAR_AWAY
        self.pinwell = Pinwell(desktop, program, scale)
        self.scale = scale

    def close(self):
        self.pinwell.kill()
        self.server.close()

    def settle(self):
        self.desktop.x.sync()
        time.sleep(0.3)

    def screen(self):
        """The whole screen's pixels, error box and all."""
        self.settle()
        geometry = self.desktop.root.get_geometry()
        data = self.desktop.root.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap,
                                           0xFFFFFFFF).data
        return data

    def connect(self):
        p = self.pinwell
        p.click_units(*HOST_FIELD)
        time.sleep(0.3)
        self.desktop.key("a", "Control_L")
        self.desktop.type("127.0.0.1")
        time.sleep(0.2)
        p.click_units(*CONNECT_BUTTON)
        if not wait_until(lambda: self.server.connections == 1):
            raise RuntimeError("Pinwell did not connect to 127.0.0.1")
        p.move_units(*PRESS_AT)

    def step(self, name, reply):
        p = self.pinwell
        if reply is not None:
            for one in [reply] if isinstance(reply, str) else reply:
                self.replies.append(one)
                p.click_units(*PRESS_AT)
                self.server.next_request()
        elif name == "dismissing the box":
            box = p.error_box()
            if box is None:
                raise RuntimeError("no error box")
            self.desktop.key("Return")
            wait_until(lambda: not self.desktop.is_managed(box))
        elif name == "enlarging the window":
            p.window.configure(width=round(700 * self.scale), height=round(620 * self.scale))
            self.desktop.x.sync()
        elif name.startswith("covering and uncovering"):
            x, y, w, h = self.desktop.client_area(p.window)
            cover = self.desktop.root.create_window(x - 5, y - 5, w + 10, h + 10, 0,
                                                    self.desktop.x.screen().root_depth,
                                                    background_pixel=0x336699,
                                                    override_redirect=True)
            cover.map()
            self.settle()
            cover.unmap()
            cover.destroy()
        p.move_units(*PRESS_AT)


def run(desktop, program, scale):
    """The screen's digest after every step, and the last screen."""
    r = Run(desktop, program, scale)
    try:
        r.connect()
        digests = [hashlib.sha256(r.screen()).hexdigest()]
        for name, reply in STEPS:
            r.step(name, reply)
            digests.append(hashlib.sha256(r.screen()).hexdigest())
        return digests
    finally:
        r.close()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    old, new = sys.argv[1], sys.argv[2]
    scales = [float(s) for s in sys.argv[3:]] or [1, 2]
    desktop = Desktop()
    failed = False
    try:
        for scale in scales:
            scale = int(scale) if scale == int(scale) else scale
            a = run(desktop, old, scale)
            b = run(desktop, new, scale)
            names = ["connected"] + [name for name, _ in STEPS]
            same = sum(x == y for x, y in zip(a, b))
            print("scale %s: %d of %d screens identical" % (scale, same, len(names)))
            for name, x, y in zip(names, a, b):
                if x != y:
                    failed = True
                    print("  differs after: %s" % name)
    finally:
        desktop.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
