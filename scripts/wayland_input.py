"""Presses and closes Pinwell's window under weston's x11 backend, with real
pointer and keyboard input (XTEST on the X server weston draws on), and a
server of its own on 127.0.0.1 port 1235 that holds its replies on demand.

    python3 scripts/wayland_input.py PINWELL_LOG [close]

PINWELL_LOG is Pinwell's WAYLAND_DEBUG output: the only place that says where
weston put the window (surface-local pointer positions) and when a box opens
or closes. Prints one PASS or FAIL line per point; exits 1 when one fails.
With "close" it only clicks the title bar's close button.
Every wait is bounded.
"""

import re
import socket
import subprocess
import sys
import threading
import time

LIMIT = 10.0
# Qt's own title bar and frame around the client area (its "bradient"
# decoration, not maximized).
FRAME_LEFT, FRAME_TOP = 3, 30
HOST_FIELD = (60, 519)
CONNECT_BUTTON = (161, 519)

log_path = sys.argv[1]
failed = False


def check(ok, text):
    global failed
    print(("PASS  " if ok else "FAIL  ") + text, flush=True)
    failed = failed or not ok


def wait_until(predicate, limit=LIMIT):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    return predicate()


def log():
    with open(log_path, encoding="utf-8", errors="replace") as f:
        return f.read()


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=LIMIT)


class Server:
    """Records request lines; while `hold` is set they wait unanswered."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 1235))
        self.listener.listen(1)
        self.lines, self.client, self.hold, self.held = [], None, False, 0
        self.lock = threading.Lock()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        client, _ = self.listener.accept()
        with self.lock:
            self.client = client
        pending = b""
        while True:
            try:
                chunk = client.recv(4096)
            except OSError:
                return
            if not chunk:
                return
            pending += chunk
            while b"\r\n" in pending:
                line, pending = pending.split(b"\r\n", 1)
                with self.lock:
                    self.lines.append(line.decode("ascii", "replace"))
                    if self.hold:
                        self.held += 1
                        continue
                self.answer()

    def answer(self):
        # A 1 x 1 mark far outside the window, out of every press's way.
        self.client.sendall(b"0-100 -100\r\n")

    def release(self):
        with self.lock:
            self.hold, held, self.held = False, self.held, 0
        for _ in range(held):
            self.answer()

    def drop(self):
        with self.lock:
            self.hold, self.held = False, 0
            client, self.client = self.client, None
        client.shutdown(socket.SHUT_RDWR)
        client.close()

    def line(self, index):
        """Request line `index`, once it has come."""
        return wait_until(lambda: len(self.lines) > index and self.lines[index])


def motions():
    return re.findall(r"wl_pointer@\d+\.(?:enter\(\d+, wl_surface@\d+,|motion\(\d+,) "
                      r"(-?[\d.]+), (-?[\d.]+)\)", log())


def window_origin():
    """Where the client area's (0, 0) lies on the X screen, in pixels."""
    before = len(motions())
    xdotool("mousemove", 300, 300)
    if not wait_until(lambda: len(motions()) > before):
        return None
    sx, sy = motions()[-1]
    return 300 - round(float(sx)) + FRAME_LEFT, 300 - round(float(sy)) + FRAME_TOP


def host_text():
    """The text of the field with the keyboard focus, as last reported."""
    texts = re.findall(r"-> zwp_text_input_v\d+@\d+\.set_surrounding_text\(\"([^\"]*)\"", log())
    return texts[-1] if texts else None


def error_boxes():
    """The toplevels titled "Error", and how many of them are gone."""
    titled = re.findall(r"-> (xdg_toplevel@\d+)\.set_title\(\"Error\"\)", log())
    gone = [t for t in titled if re.search(re.escape(t) + r"\.destroy\(\)", log())]
    return len(titled), len(gone)


def main():
    server = Server()
    global origin
    origin = wait_until(window_origin)
    check(origin is not None, "the pointer reaches the window: client area at %s on the screen" % (origin,))
    if origin is None:
        return
    ox, oy = origin

    def at(x, y):
        return ox + x, oy + y

    # The default address is never connected to: the connect button is
    # pressed only once the host field reads 127.0.0.1, as Qt tells the
    # compositor's text input.
    xdotool("mousemove", *at(*HOST_FIELD))
    xdotool("click", 1)
    time.sleep(0.3)
    xdotool("key", "ctrl+a")
    xdotool("type", "127.0.0.1")
    host = wait_until(lambda: host_text() == "127.0.0.1")
    check(host, "the host field reads 127.0.0.1: %r" % host_text())
    if not host:
        return
    xdotool("mousemove", *at(*CONNECT_BUTTON))
    xdotool("click", 1)
    check(wait_until(lambda: server.client is not None), "it connects to the server on 127.0.0.1")
    if server.client is None:
        return

    xdotool("mousemove", *at(100, 100))
    xdotool("click", 1)
    line = server.line(0)
    check(line == "100 100", 'a press at (100, 100) sends "100 100": %r' % line)

    # The late press: the window waits for the reply to a press while the
    # user presses at (300, 250) and moves on to (400, 350).
    server.hold = True
    xdotool("mousemove", *at(120, 120))
    xdotool("click", 1)
    server.line(1)
    xdotool("mousemove", *at(300, 250))
    xdotool("click", 1)
    xdotool("mousemove", *at(400, 350))
    time.sleep(0.5)
    server.release()
    line = server.line(2)
    check(line == "300 250",
          'a press made at (300, 250) while a reply was awaited, the pointer since moved on to '
          '(400, 350), sends where it was made: %r (under X11: "400 350")' % line)

    # The close request: the user clicks the title bar's close button while
    # the window waits; the wait ends in an error box, and OK closes it.
    server.hold = True
    xdotool("mousemove", *at(200, 200))
    xdotool("click", 1)
    server.line(3)
    close_button()
    time.sleep(0.5)
    server.drop()
    check(wait_until(lambda: error_boxes()[0] >= 1), "the wait ends in an error box")
    time.sleep(0.5)
    xdotool("key", "Return")
    check(wait_until(lambda: error_boxes()[1] >= 1), "OK closes the error box")


def close_button():
    """Clicks the close button of Qt's title bar."""
    ox, oy = origin
    xdotool("mousemove", ox + 599 - 12, oy - FRAME_TOP // 2)
    xdotool("click", 1)

if sys.argv[2:] == ["close"]:
    origin = window_origin()
    close_button()
    sys.exit(0)
main()
sys.exit(1 if failed else 0)
