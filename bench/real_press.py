#!/usr/bin/python3
"""The press a user makes, on a real X server, for three programs side by
side in one run: Pinwell, a plain Qt Widgets client (bench/PlainWindow.cpp:
marks in a std::vector and update()) and the Xlib floor (bench/XlibFloor.cpp:
the same exchange, and only the new mark filled). All three run at once,
each on an Xvfb with openbox of its own (on one screen every press in
another program's window would take the focus from the last, and the
focused button of the Qt programs would repaint on every press), each
connected to the same kind of peer on 127.0.0.1:1235, which answers every
press with a 20 x 20 mark away from the pressed point. For each number of marks present at start (the same marks,
from one file, in all three), per press:

- latency: from the XTEST press to the X server's first DAMAGE report over
  the new mark's rectangle in that program's window (median, and the
  quartiles). The presses are interleaved, A B C A B C ..., so that a busy
  moment of the machine falls on all three alike; the pointer rests at the
  pressed point, and what came before a press is let pass;
- pixels flushed: the area DAMAGE reports in the window after the press
  (raw rectangles, summed: where two fills of one press overlap, as the
  floor's outline and inside do, the overlap counts twice);
- system calls: `strace -c -f` attached for the presses only, one program at
  a time;
- client instructions, warm: the program under callgrind, instrumentation
  switched on for the presses only (callgrind_control -i on/off), after
  warm-up presses, one program at a time.

Pinwell is the real program at 0 marks and bench/PremarkedPinwell.cpp (the
same start-up, with the marks put in its store first) above that.

    bench/real_press.sh BUILD_DIR [--marks N[,N...]] [--presses N] [--skip-counts]

Run it through the .sh wrapper: it needs port 1235 and X displays of its own.
"""

import argparse
import os
import random
import re
import socket
import socketserver
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from desktop import Desktop, wait_until  # noqa: E402
from Xlib import X  # noqa: E402
from Xlib.ext import damage, xtest  # noqa: E402

HOST_FIELD = (60, 519)
CONNECT_BUTTON = (161, 519)
OWN_AREA = (599, 491)
PRESS_AT = (300, 245)  # no pre-placed mark covers it
LIMIT = 30.0


class Peer:
    """The peer on 127.0.0.1:1235 for every program at once, a thread per
    connection: each request is answered with a 20 x 20 mark at the next
    place of a row along the top, and its time noted."""

    def __init__(self):
        self.connections = []  # one list of request times per connection
        self.next_mark = []  # the next reply's (x, y) per connection
        peer = self

        class Connection(socketserver.StreamRequestHandler):
            def handle(self):
                self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                index = len(peer.connections)
                peer.next_mark.append((20, 20))
                peer.connections.append([])
                for spot, _ in enumerate(self.rfile, 1):
                    x, y = peer.next_mark[index]
                    peer.next_mark[index] = (20 + 25 * (spot % 20), 20 + 25 * (spot // 20 % 8))
                    peer.connections[index].append(time.monotonic())
                    self.wfile.write(b"1%d %d\r\n" % (x, y))

        socketserver.ThreadingTCPServer.allow_reuse_address = True
        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 1235), Connection)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def write_marks(path, count, seed=1):
    """count marks at seeded random whole-number places of the own area, of
    the three sizes, none over PRESS_AT (nor the 2 x 2 points from there).
    Each lies wholly inside the own area: in Pinwell a mark over the panel
    takes the presses meant for the host field and the connect button."""
    rng = random.Random(seed)
    px, py = PRESS_AT
    with open(path, "w") as out:
        made = 0
        while made < count:
            side = (20, 1, 50)[rng.randrange(3)]
            x = rng.randrange(OWN_AREA[0] - side + 1)
            y = rng.randrange(OWN_AREA[1] - side + 1)
            # Pinwell's hit test takes a mark's far edges in (x to x + side).
            if x <= px + 1 and px <= x + side and y <= py + 1 and py <= y + side:
                continue
            out.write("%d %d %d\n" % (x, y, side))
            made += 1


class Program:
    """One of the three, on a desktop of its own."""

    def __init__(self, name, argv, connects_by_button):
        self.name, self.argv, self.connects_by_button = name, argv, connects_by_button
        self.desktop = self.process = self.window = self.connection = None
        self.latencies, self.pixels, self.syscalls, self.instructions = [], [], None, None

    def start(self, peer, wrapper=()):
        """Starts it, watches its window's damage, connects it to the peer
        and rests the pointer at the pressed point."""
        desktop = self.desktop
        before = desktop.top_levels()
        connections = len(peer.connections)
        self.process = desktop.spawn(self.name, [*wrapper, *self.argv])
        self.window = desktop.new_top_level(before, limit=300)
        if self.window is None:
            raise RuntimeError("%s: no window appeared" % self.name)
        wait_until(lambda: self.window.get_attributes().map_state == X.IsViewable)
        if self.connects_by_button:
            self.click(*HOST_FIELD)
            time.sleep(0.5)
            desktop.key("a", "Control_L")
            desktop.type("127.0.0.1")
            time.sleep(0.3)
            self.click(*CONNECT_BUTTON)
        if not wait_until(lambda: len(peer.connections) > connections, LIMIT):
            raise RuntimeError("%s did not connect to 127.0.0.1" % self.name)
        self.connection = connections
        self.move(*PRESS_AT)
        # The damage is watched from here on only: the floor fills each of a
        # million marks on its first expose, two million DAMAGE reports that
        # would still be read while the presses are timed.
        time.sleep(2.0)
        desktop.x.damage_query_version()
        desktop.x.create_resource_object("window", self.window.id).damage_create(
            damage.DamageReportRawRectangles)
        desktop.x.sync()
        self.drain(0.5, 60)

    def click(self, ux, uy):
        self.move(ux, uy)
        self.desktop.button(1, True)
        self.desktop.button(1, False)

    def move(self, ux, uy):
        x, y, _, _ = self.desktop.client_area(self.window)
        self.desktop.pointer_to(x + ux, y + uy)

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.desktop.close_through_window_manager(self.window)
            try:
                self.process.wait(120)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def drain(self, quiet, limit=5.0):
        """Reads X events until none has come for `quiet` seconds."""
        x = self.desktop.x
        deadline = time.monotonic() + limit
        last = time.monotonic()
        while time.monotonic() < deadline:
            if x.pending_events():
                x.next_event()
                last = time.monotonic()
            elif time.monotonic() - last >= quiet:
                return
            else:
                time.sleep(0.002)

    def press(self, peer, settle):
        """One press where the pointer rests: (seconds to the first damage
        over the new mark, pixels damaged in the window until `settle`
        seconds after it)."""
        x = self.desktop.x
        mark_x, mark_y = peer.next_mark[self.connection]
        requests = len(peer.connections[self.connection])
        self.drain(0.1)
        pressed = time.monotonic()
        xtest.fake_input(x, X.ButtonPress, 1)
        x.sync()
        seen, pixels = None, 0
        deadline = pressed + LIMIT + 60
        while time.monotonic() < deadline:
            if seen is not None and time.monotonic() - seen > settle:
                break
            if not x.pending_events():
                time.sleep(0.0002)
                continue
            e = x.next_event()
            if e.type != x.extension_event.DamageNotify or e.drawable.id != self.window.id:
                continue
            a = e.area
            pixels += a.width * a.height
            if seen is None and a.x < mark_x + 20 and mark_x < a.x + a.width and \
                    a.y < mark_y + 20 and mark_y < a.y + a.height:
                seen = time.monotonic()
        xtest.fake_input(x, X.ButtonRelease, 1)
        x.sync()
        if seen is None or len(peer.connections[self.connection]) != requests + 1:
            raise RuntimeError("%s: the press made %d requests and drew %s over the mark at "
                               "%d,%d (%d pixels damaged)" % (
                                   self.name, len(peer.connections[self.connection]) - requests,
                                   "something" if seen else "nothing", mark_x, mark_y, pixels))
        return seen - pressed, pixels


def count_syscalls(peer, program, presses, work):
    out = os.path.join(work, "strace-%s.txt" % program.name)
    strace = subprocess.Popen(["strace", "-c", "-f", "-p", str(program.process.pid), "-o", out],
                              stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    for _ in range(presses):
        program.press(peer, 0.1)
    strace.send_signal(2)
    strace.wait(LIMIT)
    total = re.search(r"^\s*100\.00\s+\S+\s+\S+\s+(\d+)", open(out).read(), re.M)
    program.syscalls = int(total.group(1)) / presses if total else None


def count_instructions(peer, program, presses, work, program_env):
    """Restarts the program under callgrind and counts its warm presses."""
    program.stop()
    out = os.path.join(work, "callgrind-%s" % program.name)
    program.start(peer, ["env", *program_env, "valgrind", "--tool=callgrind",
                         "--instr-atstart=no", "--callgrind-out-file=" + out])
    # As many warm-up presses as the gate makes: the first presses still
    # load glyphs for new digits of the reply.
    for _ in range(10):
        program.press(peer, 0.3)
    program.drain(0.5)
    # Only this valgrind: without a pid, callgrind_control switches every
    # callgrind run on the machine.
    control = ["callgrind_control", "-i"]
    subprocess.run([*control, "on", str(program.process.pid)], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    for _ in range(presses):
        program.press(peer, 0.3)
    program.drain(0.5)
    subprocess.run([*control, "off", str(program.process.pid)], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    program.stop()
    with open(out) as profile:
        totals = [int(line.split()[1]) for line in profile if line.startswith("totals:")]
    program.instructions = totals[0] / presses if totals else None


def run(build, marks, presses, counts, work):
    marks_file = os.path.join(work, "marks-%d.txt" % marks)
    write_marks(marks_file, marks)
    # The same environment for the three: no accessibility bus, scale 1.
    env = ["DBUS_SESSION_BUS_ADDRESS=disabled:", "QT_SCALE_FACTOR=1", "LC_ALL=C.UTF-8"]
    with_marks = ["--marks", marks_file]
    pinwell = [os.path.join(build, "pinwell")] if marks == 0 else \
        [os.path.join(build, "bench", "pinwell_premarked"), *with_marks]
    programs = [
        Program("pinwell", pinwell, True),
        Program("plain", [os.path.join(build, "bench", "pinwell_plain_window"), *with_marks], True),
        Program("floor", [os.path.join(build, "bench", "pinwell_xlib_floor"), *with_marks], False),
    ]
    peer = Peer()
    try:
        for p in programs:
            p.desktop = Desktop(screen=(800, 700), accessibility=False)
        # openbox takes the screen in steps after it says it has; a window
        # mapped at once (the floor's) can be left unmanaged.
        time.sleep(2.0)
        for p in programs:
            p.start(peer, ["env", *env])
            p.press(peer, 0.1)  # the first press pays what later ones do not
        for _ in range(presses):
            for p in programs:
                latency, pixels = p.press(peer, 0.1)
                p.latencies.append(latency)
                p.pixels.append(pixels)
        if counts:
            # At a million marks the plain window repaints them all on every
            # press: a few presses say enough, and under callgrind each takes
            # minutes.
            few = 3 if marks >= 1000000 else min(presses, 20)
            for p in programs:
                count_syscalls(peer, p, few if p.name == "plain" else presses, work)
            for p in programs:
                count_instructions(peer, p, few if p.name == "plain" else min(presses, 20), work,
                                   env)
    finally:
        for p in programs:
            if p.desktop is not None:
                p.stop()
                p.desktop.close()
        peer.close()
    return programs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--marks", default="0,10000,1000000")
    parser.add_argument("--presses", type=int, default=30)
    parser.add_argument("--skip-counts", action="store_true",
                        help="latency and pixels only: no strace, no callgrind")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    rows = []
    with tempfile.TemporaryDirectory(prefix="pinwell-press-") as work:
        for marks in (int(n) for n in options.marks.split(",")):
            programs = run(build, marks, options.presses, not options.skip_counts, work)
            rows.append((marks, programs))
            for p in programs:
                q = statistics.quantiles(p.latencies, n=4)
                print("%9d marks  %-8s latency median %7.2f ms (quartiles %.2f-%.2f), "
                      "pixels %8.0f, syscalls %s, instructions %s" % (
                          marks, p.name, 1000 * statistics.median(p.latencies), 1000 * q[0],
                          1000 * q[2], statistics.median(p.pixels),
                          "-" if p.syscalls is None else "%.1f" % p.syscalls,
                          "-" if p.instructions is None else "%.0f" % p.instructions),
                      flush=True)
    print()
    print("| per press | marks | Pinwell | plain Qt | Xlib floor | Pinwell / floor |")
    print("|---|---|---|---|---|---|")
    for marks, programs in rows:
        pin, plain, floor = programs
        ms = [1000 * statistics.median(p.latencies) for p in programs]
        print("| XTEST press to the mark's pixels, median ms | %d | %.2f | %.2f | %.2f | %.2f |" % (
            marks, *ms, ms[0] / ms[2]))
        print("| pixels flushed | %d | %.0f | %.0f | %.0f | |" % (
            marks, *(statistics.median(p.pixels) for p in programs)))
        if pin.syscalls is not None:
            print("| system calls | %d | %.1f | %.1f | %.1f | |" % (
                marks, pin.syscalls, plain.syscalls, floor.syscalls))
        if pin.instructions is not None:
            print("| client instructions, warm | %d | %.0f | %.0f | %.0f | %.1f |" % (
                marks, pin.instructions, plain.instructions, floor.instructions,
                pin.instructions / floor.instructions))
    return 0


if __name__ == "__main__":
    sys.exit(main())
