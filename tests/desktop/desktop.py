"""A real desktop for Pinwell's tests: an X server (Xvfb), a window manager
(openbox), a private D-Bus session with the accessibility bus, real pointer
and keyboard input (XTEST), and a scriptable server on 127.0.0.1 port 1235.

What the offscreen tests cannot show is seen here the way a desktop sees it:
titles as the window manager reads them (_NET_WM_NAME), WM_CLASS and the
window icon, the pointer in device pixels at a display scale of 2, implicit
grabs while a button is held, keys, close requests, and the pixels on the
screen.

Port 1235 is only ever bound inside the private network namespace the suite
runs in (scripts/private-net.sh); every wait is bounded.
"""

import os
import queue
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xsession import LIMIT, Screen, start_xvfb, stop_all, wait_until  # noqa: E402,F401

SCREEN = (1600, 1200)


def pump_atspi():
    """Lets AT-SPI deliver what it has queued."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


class FakeServer:
    """Pinwell's peer on 127.0.0.1:1235: records every request line and
    answers it with reply(line), by default a 1 x 1 mark far outside the
    window so that marks never get in a test's way. While `hold` is set,
    requests wait unanswered until release() or drop()."""

    FAR_AWAY = "0-100 -100"

    def __init__(self, port=1235):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))   # fails loudly if the port is taken
        self.listener.listen(4)
        self.listener.settimeout(0.1)
        self.requests = queue.Queue()
        self.connections = 0
        self.closed = threading.Event()   # the client closed its connection
        self.reply = lambda line: self.FAR_AWAY
        self.hold = False
        self._held = []
        self._client = None
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._stop.is_set():
            try:
                client, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with self._lock:
                self._client = client
                self.connections += 1
            self._read(client)

    def _read(self, client):
        client.settimeout(0.1)
        pending = b""
        while not self._stop.is_set():
            try:
                chunk = client.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            if not chunk:
                self.closed.set()
                return
            pending += chunk
            while b"\r\n" in pending:
                line, pending = pending.split(b"\r\n", 1)
                text = line.decode("ascii", "replace")
                self.requests.put(text)
                with self._lock:
                    if self.hold:
                        self._held.append(text)
                        continue
                self._answer(client, text)

    def _answer(self, client, line):
        try:
            client.sendall((self.reply(line) + "\r\n").encode("latin-1"))
        except OSError:
            pass

    def next_request(self, limit=LIMIT):
        """The next request line, or None when none comes in time."""
        try:
            return self.requests.get(timeout=limit)
        except queue.Empty:
            return None

    def release(self):
        with self._lock:
            self.hold = False
            held, self._held = self._held, []
            client = self._client
        for line in held:
            self._answer(client, line)

    def answer_held(self):
        """Answers what is held, and keeps holding what comes next."""
        with self._lock:
            held, self._held = self._held, []
            client = self._client
        for line in held:
            self._answer(client, line)

    def drop(self):
        """Closes the connection without answering what is held."""
        with self._lock:
            self.hold = False
            self._held = []
            client, self._client = self._client, None
        if client is not None:
            try:
                client.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            client.close()

    def close(self):
        self._stop.set()
        self.drop()
        self.listener.close()
        self._thread.join(LIMIT)


class Desktop(Screen):
    """Xvfb, openbox and a private accessibility bus; ended by close()."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="pinwell-desktop-")
        self.processes = []
        try:
            with open(os.path.join(self.work, "xvfb.log"), "ab") as log:
                name = start_xvfb(self.processes, "%dx%dx24" % SCREEN, log)
            if name is None:
                raise RuntimeError("Xvfb did not start")
            super().__init__(name)
            self.env = dict(os.environ, DISPLAY=name, XDG_RUNTIME_DIR=self.work)
            for variable in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR", "AT_SPI_BUS_ADDRESS"):
                self.env.pop(variable, None)
            os.environ.update(DISPLAY=name, XDG_RUNTIME_DIR=self.work)

            self.spawn("openbox", ["openbox", "--sm-disable"])
            if not wait_until(lambda: self.property(self.root, "_NET_SUPPORTING_WM_CHECK")):
                raise RuntimeError("openbox did not take the screen")
            # The accessibility bus on the private session bus the suite runs
            # on (tests/desktop/run.sh starts it with dbus-run-session).
            self.spawn("at-spi", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
            Atspi.init()
        except BaseException:
            self.close()
            raise

    def spawn(self, name, argv):
        """Starts a program on this desktop, its output in a log of the same name."""
        with open(os.path.join(self.work, name + ".log"), "ab") as log:
            process = subprocess.Popen(argv, env=self.env, stdout=log, stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process

    def close(self):
        if hasattr(self, "x"):
            super().close()
        stop_all(self.processes)
        shutil.rmtree(self.work, ignore_errors=True)


class Pinwell:
    """The real program on the desktop, at a display scale of `scale`."""

    def __init__(self, desktop, program, scale=1):
        self.desktop = desktop
        self.scale = scale
        before = desktop.managed()
        self.process = desktop.spawn("pinwell", ["env", "QT_SCALE_FACTOR=%d" % scale,
                                                 "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", program])
        # A sanitizer build on a loaded machine takes a while to start.
        self.window = desktop.new_managed(before, limit=3 * LIMIT)
        if self.window is None or self.process.poll() is not None:
            self.kill()
            raise RuntimeError("Pinwell's window did not appear")
        # Until the window manager has placed and mapped it, positions mean nothing.
        wait_until(lambda: self.window.get_attributes().map_state == 2)   # IsViewable
        self._accessible = None

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(LIMIT)

    def exit_code(self, limit=LIMIT):
        try:
            return self.process.wait(limit)
        except subprocess.TimeoutExpired:
            return None

    # Positions: in pixels of the client area, as the X server counts them,
    # or in window units (`*_units`), which are `scale` pixels each.

    def pixels(self, units):
        return units * self.scale

    def move(self, px, py):
        x, y, _, _ = self.desktop.client_area(self.window)
        self.desktop.pointer_to(x + px, y + py)

    def move_units(self, ux, uy):
        self.move(self.pixels(ux), self.pixels(uy))

    def click(self, px, py, button=1):
        self.move(px, py)
        self.desktop.button(button, True)
        self.desktop.button(button, False)

    def click_units(self, ux, uy, button=1):
        self.click(self.pixels(ux), self.pixels(uy), button)

    def pixel(self, px, py):
        x, y, _, _ = self.desktop.client_area(self.window)
        return self.desktop.pixel(x + px, y + py)

    def error_box(self, limit=LIMIT):
        """The managed window that opened over Pinwell's, once one appears."""
        return self.desktop.new_managed([self.window], limit)

    # The window through AT-SPI.

    def accessible(self):
        if self._accessible is None:
            def find():
                pump_atspi()
                desktop = Atspi.get_desktop(0)
                for index in range(desktop.get_child_count()):
                    app = desktop.get_child_at_index(index)
                    if app is not None and app.get_process_id() == self.process.pid \
                            and app.get_child_count() > 0:
                        return app
                return None
            self._accessible = wait_until(find)
            if self._accessible is None:
                raise RuntimeError("Pinwell is not on the accessibility bus")
        return self._accessible

    def top_levels(self):
        app = self.accessible()
        return [w for w in (app.get_child_at_index(i) for i in range(app.get_child_count())) if w]

    @staticmethod
    def descendants(node, role=None):
        """The accessibles under node (itself included) of one role, or all."""
        found = [node] if role is None or node.get_role() == role else []
        for index in range(node.get_child_count()):
            child = node.get_child_at_index(index)
            if child is not None:
                found += Pinwell.descendants(child, role)
        return found

    def controls(self, role):
        """The accessibles of one role in the main window, top to bottom, left to right."""
        found = [a for top in self.top_levels() if top.get_name() == "Client"
                 for a in self.descendants(top, role)]
        found.sort(key=lambda a: (a.get_extents(Atspi.CoordType.SCREEN).y,
                                  a.get_extents(Atspi.CoordType.SCREEN).x))
        return found

    @staticmethod
    def has_state(accessible, state):
        pump_atspi()
        accessible.clear_cache()
        return accessible.get_state_set().contains(state)

    @staticmethod
    def text_of(accessible):
        pump_atspi()
        accessible.clear_cache()
        return Atspi.Text.get_text(accessible, 0, -1)

    def readout(self):
        """The two labels' texts, X then Y: a label's text is its accessible name."""
        labels = self.controls(Atspi.Role.LABEL)
        for label in labels:
            label.clear_cache()
        return tuple(label.get_name() for label in labels)

    def wait_readout(self, expected, limit=3.0):
        """Waits for the readout to show `expected`; returns what it shows last."""
        shown = wait_until(lambda: (pump_atspi(), self.readout())[1] == expected, limit)
        return expected if shown else self.readout()

    def button_accessible(self):
        return self.controls(Atspi.Role.PUSH_BUTTON)[0]
