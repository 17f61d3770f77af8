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
from gi.repository import Atspi  # noqa: E402
from Xlib import X  # noqa: E402

import accessibility  # noqa: E402
from accessibility import descendants, extents, has_state, pump, text_of  # noqa: E402,F401
from xsession import LIMIT, Screen, start_xvfb, stop_all, wait_until  # noqa: E402,F401

SCREEN = (1600, 1200)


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

    def drain(self, quiet=3.0):
        """The request lines that come in until none has come for `quiet`
        seconds."""
        lines = []
        while (line := self.next_request(quiet)) is not None:
            lines.append(line)
        return lines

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
    """Xvfb of `screen` pixels, openbox unless `window_manager` is false, and,
    for the first desktop a run makes, the private accessibility bus (a
    program on any of its displays joins that bus); ended by close().
    `before_window_manager(desktop)` runs before openbox takes the screen:
    the place to lay out monitors. With `accessibility` false no bus is
    started (the measurements, which count what a press costs without one)."""

    def __init__(self, screen=SCREEN, window_manager=True, before_window_manager=None,
                 accessibility=True):
        self.work = tempfile.mkdtemp(prefix="pinwell-desktop-")
        self.processes = []
        try:
            with open(os.path.join(self.work, "xvfb.log"), "ab") as log:
                name = start_xvfb(self.processes, "%dx%dx24" % screen, log)
            if name is None:
                raise RuntimeError("Xvfb did not start")
            super().__init__(name)
            self.env = dict(os.environ, DISPLAY=name, XDG_RUNTIME_DIR=self.work)
            for variable in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR", "AT_SPI_BUS_ADDRESS"):
                self.env.pop(variable, None)
            if before_window_manager is not None:
                before_window_manager(self)
            if window_manager:
                self.spawn("openbox", ["openbox", "--sm-disable"])
                if not wait_until(lambda: self.property(self.root, "_NET_SUPPORTING_WM_CHECK")):
                    raise RuntimeError("openbox did not take the screen")
            self.window_manager = window_manager
            if accessibility and not Desktop._accessibility_bus:
                os.environ.update(DISPLAY=name, XDG_RUNTIME_DIR=self.work)
                # The accessibility bus on the private session bus the suite
                # runs on (tests/desktop/run.sh starts it with dbus-run-session).
                self.spawn("at-spi", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
                Atspi.init()
                Desktop._accessibility_bus = True
        except BaseException:
            self.close()
            raise

    _accessibility_bus = False

    def top_levels(self):
        """The program windows on the screen: those the window manager
        manages, or without one, the mapped children of the root."""
        if self.window_manager:
            return self.managed()
        return [w for w in self.root.query_tree().children
                if w.get_attributes().map_state == X.IsViewable and w.get_wm_name()]

    def new_top_level(self, known, limit=LIMIT):
        """A top-level window that is not among `known`, once one appears."""
        ids = {w.id for w in known}
        found = wait_until(lambda: [w for w in self.top_levels() if w.id not in ids], limit)
        return found[0] if found else None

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
    """The real program on the desktop, at a display scale of `scale` given
    as QT_SCALE_FACTOR, or as `env` has it where `scale` is None; `scale`
    then says what the test takes it to be."""

    def __init__(self, desktop, program, scale=1, env=None, actual_scale=None):
        self.desktop = desktop
        self.scale = scale if actual_scale is None else actual_scale
        before = desktop.top_levels()
        settings = ["QT_SCALE_FACTOR=%s" % scale] if scale is not None else []
        settings += ["%s=%s" % item for item in (env or {}).items()]
        self.process = desktop.spawn("pinwell", ["env", *settings,
                                                 "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", program])
        # A sanitizer build on a loaded machine takes a while to start.
        self.window = desktop.new_top_level(before, limit=3 * LIMIT)
        if self.window is None or self.process.poll() is not None:
            self.kill()
            with open(os.path.join(desktop.work, "pinwell.log"), "rb") as log:
                sys.stderr.write(log.read().decode(errors="replace")[-2000:])
            raise RuntimeError("Pinwell's window did not appear (exit %s)" % self.process.poll())
        # Until the window manager has placed and mapped it, positions mean nothing.
        wait_until(lambda: self.window.get_attributes().map_state == 2)   # IsViewable
        self._accessible = None

    def close(self):
        """Ends the program as a user would, by closing its window, so that
        it leaves the accessibility bus in order; a program killed amid a
        conversation there can hold up the next one's start for half a
        minute. Kills it where that does not end it in time."""
        # Qt drops a fraction of the close requests another client sends it
        # directly; a window manager's arrive. Without one, ask again.
        for _ in range(1 if self.desktop.window_manager else 4):
            if self.process.poll() is not None:
                return
            if self.desktop.window_manager:
                self.desktop.close_through_window_manager(self.window)
            else:
                self.desktop.request_close(self.window)
            if self.exit_code(3 if self.desktop.window_manager else 1) is not None:
                return
        self.kill()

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

    # Where the controls stand, in window units: a point well inside each.
    HOST_FIELD = (60, 519)
    CONNECT_BUTTON = (161, 519)

    def set_host(self, text="127.0.0.1"):
        """Replaces the host field's address, and reads it back before anything
        can press the connect button: nothing but the loopback address is ever
        connected to. Raises AssertionError where that fails."""
        host = self.controls(Atspi.Role.TEXT)[0]
        self.click_units(*self.HOST_FIELD)
        # Keys typed before the window manager has handed the window the
        # focus would go elsewhere.
        if not wait_until(lambda: has_state(host, Atspi.StateType.FOCUSED), 3):
            raise AssertionError("the host field did not take the focus")
        self.desktop.key("a", "Control_L")
        self.desktop.type(text)
        if not wait_until(lambda: text_of(host) == text, 3):
            raise AssertionError("the host field shows %r, not %r" % (text_of(host), text))

    def connect(self, server):
        """Connects to `server` on 127.0.0.1 with the connect button."""
        self.set_host()
        self.click_units(*self.CONNECT_BUTTON)
        if not wait_until(lambda: server.connections == 1):
            raise AssertionError("no connection")

    def error_box(self, limit=LIMIT):
        """The managed window that opened over Pinwell's, once one appears."""
        return self.desktop.new_managed([self.window], limit)

    # The window through AT-SPI.

    def accessible(self):
        if self._accessible is None:
            self._accessible = accessibility.find_application(self.process.pid, LIMIT)
            if self._accessible is None:
                raise RuntimeError("Pinwell is not on the accessibility bus")
        return self._accessible

    def top_levels(self):
        return list(accessibility.children(self.accessible()))

    def controls(self, role):
        """The accessibles of one role in the main window, top to bottom, left to right."""
        found = [a for top in self.top_levels() if top.get_name() == "Client"
                 for a in descendants(top, role)]
        found.sort(key=lambda a: extents(a)[1::-1])
        return found

    def readout(self):
        """The two labels' texts, X then Y: a label's text is its accessible name."""
        labels = self.controls(Atspi.Role.LABEL)
        for label in labels:
            label.clear_cache()
        return tuple(label.get_name() for label in labels)

    def wait_readout(self, expected, limit=3.0):
        """Waits for the readout to show `expected`; returns what it shows last."""
        shown = pump(limit, lambda: self.readout() == expected)
        return expected if shown else self.readout()

    def button_accessible(self):
        return self.controls(Atspi.Role.PUSH_BUTTON)[0]
