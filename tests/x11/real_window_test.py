#!/usr/bin/python3
"""The real program in a real X server (Xvfb), driven by real pointer and
keyboard events (XTEST), against the reference server on 127.0.0.1 port 1235:
what the offscreen tests cannot show. The window as the X server sees it, the
pointer position read back from the server when a press is processed, the
pixels of the marks on the screen, and a close by the window's close request.

    real_window_test.py PINWELL PINWELL_SERVER

Prints "N passed, N failed"; exits 1 on a failure, 77 when it cannot run here.
Every wait is bounded.
"""
import os
import select
import subprocess
import sys
import tempfile
import time

try:
    from Xlib import X, XK, display
    from Xlib.ext import xtest
    from Xlib.protocol import event
except ImportError:
    print("skipped: python3-xlib is not installed")
    sys.exit(77)

LIMIT = 10.0
results = []


def check(what, ok):
    results.append(ok)
    print(("PASS  " if ok else "FAIL  ") + what, flush=True)


def wait_until(condition, limit=LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return False


class Desktop:
    """One X display and the few things a user does on it."""

    def __init__(self, name):
        self.name = name
        self.x = display.Display(name)
        self.root = self.x.screen().root

    def window_named(self, title):
        for child in self.root.query_tree().children:
            if child.get_wm_name() == title and child.get_attributes().map_state == X.IsViewable:
                return child
        return None

    def origin(self, window):
        at = window.translate_coords(self.root, 0, 0)
        return -at.x, -at.y

    def move(self, window, x, y):
        ox, oy = self.origin(window)
        xtest.fake_input(self.x, X.MotionNotify, x=ox + x, y=oy + y)
        self.x.sync()

    def click(self, window, x, y, button=1):
        self.move(window, x, y)
        xtest.fake_input(self.x, X.ButtonPress, button)
        xtest.fake_input(self.x, X.ButtonRelease, button)
        self.x.sync()

    def key(self, keysym, modifier=None):
        code = self.x.keysym_to_keycode(keysym)
        if modifier:
            xtest.fake_input(self.x, X.KeyPress, self.x.keysym_to_keycode(modifier))
        xtest.fake_input(self.x, X.KeyPress, code)
        xtest.fake_input(self.x, X.KeyRelease, code)
        if modifier:
            xtest.fake_input(self.x, X.KeyRelease, self.x.keysym_to_keycode(modifier))
        self.x.sync()

    def type(self, text):
        for ch in text:
            self.key(XK.string_to_keysym(ch))

    def pixel(self, window, x, y):
        ox, oy = self.origin(window)
        data = self.root.get_image(ox + x, oy + y, 1, 1, X.ZPixmap, 0xFFFFFFFF).data
        return data[2], data[1], data[0]   # BGRX on a 24-bit TrueColor screen

    def close(self, window):
        """What a window manager's close button does: WM_DELETE_WINDOW."""
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        message = event.ClientMessage(window=window, client_type=protocols,
                                      data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(message)
        self.x.sync()


def start_xvfb(processes):
    """Starts a fresh Xvfb, appended to processes, on a display number it
    picks itself (so no other X server on the machine is in the way), and
    returns a Desktop on it; None when it does not come up in time."""
    read_end, write_end = os.pipe()
    processes.append(subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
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
    return Desktop(":" + number.decode().strip())


def stop_all(processes):
    """Ends the processes, newest first; every wait is bounded."""
    for process in reversed(processes):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=LIMIT)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def main():
    pinwell, server_bin = sys.argv[1:3]
    work = tempfile.mkdtemp()
    processes = []
    try:
        desktop = start_xvfb(processes)
        if desktop is None:
            print("skipped: Xvfb did not start")
            return 77
        name = desktop.name

        log_path = os.path.join(work, "server.log")
        log = open(log_path, "w")
        server = subprocess.Popen([server_bin, "127.0.0.1", "1235", "--verbose"],
                                  stdout=subprocess.PIPE, stderr=log, text=True)
        processes.append(server)
        if "listening" not in server.stdout.readline():
            print("FAIL  the reference server could not listen on 127.0.0.1 port 1235")
            return 1

        def server_log():
            with open(log_path) as f:
                return f.read()

        def requests():
            return server_log().count('request "')

        env = dict(os.environ, DISPLAY=name)
        env.pop("QT_QPA_PLATFORM", None)
        client = subprocess.Popen([pinwell], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(client)
        window = None
        wait_until(lambda: desktop.window_named("Client") is not None)
        window = desktop.window_named("Client")
        if window is None:
            print("FAIL  the window did not appear")
            return 1
        time.sleep(0.3)
        geometry = window.get_geometry()
        check("the window is titled Client with a 599 x 547 client area",
              (geometry.width, geometry.height) == (599, 547))

        # The host field holds a default address of the user's network: it is
        # replaced before the button is ever pressed.
        desktop.click(window, 60, 519)
        desktop.key(XK.XK_a, XK.XK_Control_L)
        desktop.type("localhost")
        time.sleep(0.2)
        desktop.click(window, 160, 519)
        check("the connect button opened a connection", wait_until(lambda: "connected" in server_log()))
        check("connecting sent nothing", requests() == 0)

        # Left, right and middle presses; the echo server cycles the flag
        # through 1 (20 x 20), 0 (1 x 1) and x (50 x 50).
        for count, (x, y, button) in enumerate([(100, 200, 1), (300, 100, 3), (400, 300, 2)], start=1):
            desktop.click(window, x, y, button)
            wait_until(lambda: requests() >= count)
        text = server_log()
        check("each press sent its position",
              all('request "%s"' % p in text for p in ("100 200", "300 100", "400 300")))

        desktop.click(window, 110, 210)    # inside the first mark
        desktop.click(window, 350, 520)    # on the bottom panel, by the labels
        time.sleep(0.3)
        check("presses inside a mark and on the panel sent nothing", requests() == 3)

        desktop.move(window, 250, 250)
        time.sleep(0.3)
        black, grey = (0, 0, 0), (224, 224, 224)
        check("the 20 x 20 mark: outline on its inside edges, grey fill",
              desktop.pixel(window, 100, 200) == black and desktop.pixel(window, 119, 219) == black
              and desktop.pixel(window, 110, 210) == grey and desktop.pixel(window, 120, 220) != black)
        check("the 1 x 1 mark", desktop.pixel(window, 300, 100) == black
              and desktop.pixel(window, 301, 101) != black)
        check("the 50 x 50 mark", desktop.pixel(window, 400, 300) == black
              and desktop.pixel(window, 449, 349) == black and desktop.pixel(window, 425, 325) == grey)

        desktop.close(window)
        try:
            code = client.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            code = None
        check("closing the window ends the program with exit code 0", code == 0)
        check("and closes the connection", wait_until(lambda: "closed" in server_log()))
    finally:
        stop_all(processes)

    print("\n%d passed, %d failed" % (results.count(True), results.count(False)))
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
