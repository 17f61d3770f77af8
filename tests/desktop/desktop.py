"""A real desktop for Pinwell's tests: an X server (Xvfb), a window manager
(openbox), a private D-Bus session with the accessibility bus, real pointer
and keyboard input (XTEST), and a scriptable server on 127.0.0.1 port 1235.

What the offscreen tests cannot show is seen here the way a desktop sees it:
titles as the window manager reads them (_NET_WM_NAME), WM_CLASS and the
window icon, the pointer in device pixels at a display scale of 2, implicit
grabs while a button is held, keys, and close requests.

Port 1235 is only ever bound inside the private network namespace the suite
runs in (scripts/private-net.sh); every wait is bounded.
"""

import os
import queue
import shutil
import socket
import subprocess
import tempfile
import threading
import time

from Xlib import X, XK, Xatom, display
from Xlib.error import XError
from Xlib.ext import xtest
from Xlib.protocol import event

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

LIMIT = 10.0
SCREEN = (1600, 1200)


def wait_until(condition, limit=LIMIT, step=0.02):
    """Polls condition until it holds or the time is up; returns its last value."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def pump_atspi(seconds=0.0):
    """Lets AT-SPI deliver what it has queued."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while True:
        while context.pending():
            context.iteration(False)
        if time.monotonic() >= deadline:
            return
        time.sleep(0.01)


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
        self.lines = []
        self.connections = 0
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
                return
            pending += chunk
            while b"\r\n" in pending:
                line, pending = pending.split(b"\r\n", 1)
                text = line.decode("ascii", "replace")
                self.lines.append(text)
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

    def no_request(self, seconds=0.5):
        return self.next_request(seconds) is None

    def release(self):
        with self._lock:
            self.hold = False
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


class Desktop:
    """Xvfb, openbox and a private accessibility bus; closed by close()."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="pinwell-desktop-")
        self.processes = []
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _spawn(self, argv, **kwargs):
        with open(os.path.join(self.work, os.path.basename(argv[0]) + ".log"), "ab") as log:
            process = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, **kwargs)
        self.processes.append(process)
        return process

    def _start(self):
        read_end, write_end = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                     "%dx%dx24" % SCREEN, "-nolisten", "tcp"], pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + LIMIT
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.name, XDG_RUNTIME_DIR=self.work)
        for variable in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR", "AT_SPI_BUS_ADDRESS"):
            self.env.pop(variable, None)
        os.environ.update(DISPLAY=self.name, XDG_RUNTIME_DIR=self.work)
        self.x = display.Display(self.name)
        self.root = self.x.screen().root
        # A key held down through XTEST stays down: no repeats from the server.
        self.x.change_keyboard_control(auto_repeat_mode=X.AutoRepeatModeOff)

        self._spawn(["openbox", "--sm-disable"], env=self.env)
        check = self.x.intern_atom("_NET_SUPPORTING_WM_CHECK")
        if not wait_until(lambda: self.root.get_full_property(check, X.AnyPropertyType)):
            raise RuntimeError("openbox did not take the screen")

        # The accessibility bus on the private session bus this suite runs on
        # (tests/desktop/run.sh starts it with dbus-run-session).
        self._spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=self.env)
        Atspi.init()

    def close(self):
        if hasattr(self, "x"):
            self.x.close()
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=LIMIT)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    # What the window manager reads.

    def atom(self, name):
        return self.x.intern_atom(name)

    def property(self, window, name, kind=X.AnyPropertyType):
        try:
            value = window.get_full_property(self.atom(name), kind)
        except XError:
            return None
        return value.value if value is not None else None

    def clients(self):
        """The managed top-level windows, oldest first."""
        ids = self.property(self.root, "_NET_CLIENT_LIST") or []
        return [self.x.create_resource_object("window", i) for i in ids]

    def title(self, window):
        """The title the window manager shows: _NET_WM_NAME."""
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

    def pid(self, window):
        value = self.property(window, "_NET_WM_PID", Xatom.CARDINAL)
        return value[0] if value else None

    def transient_for(self, window):
        value = self.property(window, "WM_TRANSIENT_FOR", Xatom.WINDOW)
        return value[0] if value else None

    def geometry_on_root(self, window):
        """(x, y, width, height) of the window's client area, in pixels of the screen."""
        geometry = window.get_geometry()
        at = window.translate_coords(self.root, 0, 0)
        return -at.x, -at.y, geometry.width, geometry.height

    def work_area(self):
        area = self.property(self.root, "_NET_WORKAREA", Xatom.CARDINAL)
        return tuple(area[:4]) if area else (0, 0) + SCREEN

    # Real input.

    def pointer_to(self, x, y):
        xtest.fake_input(self.x, X.MotionNotify, x=int(x), y=int(y))
        self.x.sync()

    def button(self, number, down):
        xtest.fake_input(self.x, X.ButtonPress if down else X.ButtonRelease, number)
        self.x.sync()
        # No hand presses and releases within the same millisecond; Qt drops
        # a press that follows a release that closely.
        time.sleep(0.03)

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

    def request_close(self, window):
        """What a window manager's close button sends: WM_DELETE_WINDOW."""
        message = event.ClientMessage(window=window, client_type=self.atom("WM_PROTOCOLS"),
                                      data=(32, [self.atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        window.send_event(message)
        self.x.sync()

    def new_client(self, known, limit=LIMIT):
        """A managed window that is not among `known`, once one appears."""
        ids = {w.id for w in known}
        found = wait_until(lambda: [w for w in self.clients() if w.id not in ids], limit)
        return found[0] if found else None


class Pinwell:
    """The real program on the desktop, at a display scale of `scale`."""

    def __init__(self, desktop, program, scale=1, extra_env=None):
        self.desktop = desktop
        self.scale = scale
        env = dict(desktop.env, QT_SCALE_FACTOR=str(scale), QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        env.update(extra_env or {})
        before = desktop.clients()
        with open(os.path.join(desktop.work, "pinwell.log"), "ab") as log:
            self.process = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT)
        self.window = desktop.new_client(before)
        if self.window is None or self.process.poll() is not None:
            self.kill()
            raise RuntimeError("Pinwell's window did not appear")
        # Until the window manager has placed and mapped it, positions mean nothing.
        wait_until(lambda: self.window.get_attributes().map_state == X.IsViewable)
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

    # Positions: in pixels of the client area, as the X server counts them.

    def pixels(self, units):
        return units * self.scale

    def move(self, px, py):
        x, y, _, _ = self.desktop.geometry_on_root(self.window)
        self.desktop.pointer_to(x + px, y + py)

    def click(self, px, py, button=1):
        self.move(px, py)
        self.desktop.button(button, True)
        self.desktop.button(button, False)

    def click_units(self, ux, uy, button=1):
        self.click(self.pixels(ux), self.pixels(uy), button)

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

    def controls(self, role):
        """The accessibles of one role in the main window, top to bottom, left to right."""
        found = []

        def walk(node):
            if node.get_role() == role:
                found.append(node)
            for index in range(node.get_child_count()):
                child = node.get_child_at_index(index)
                if child is not None:
                    walk(child)

        for index in range(self.accessible().get_child_count()):
            top = self.accessible().get_child_at_index(index)
            if top is not None and top.get_name() == "Client":
                walk(top)
        found.sort(key=lambda a: (a.get_extents(Atspi.CoordType.SCREEN).y,
                                  a.get_extents(Atspi.CoordType.SCREEN).x))
        return found

    def readout(self):
        """The two labels' texts, X then Y: a label's text is its accessible name."""
        labels = self.controls(Atspi.Role.LABEL)
        for label in labels:
            label.clear_cache()
        return tuple(label.get_name() for label in labels)

    def wait_readout(self, expected, limit=3.0):
        """Waits for the readout to show `expected`; returns what it shows last."""
        shown = wait_until(lambda: (pump_atspi(), self.readout())[1] == expected and expected, limit)
        return expected if shown else self.readout()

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

    def button_accessible(self):
        return self.controls(Atspi.Role.PUSH_BUTTON)[0]

    def error_box(self, limit=LIMIT):
        """The managed window that opened over Pinwell's, once one appears."""
        return self.desktop.new_client([self.window], limit)
