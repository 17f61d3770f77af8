#!/usr/bin/python3
"""The press a user makes, measured on a real X server: Pinwell on Xvfb with
openbox (the desktop tier's helpers), real XTEST presses on free ground, each
answered by a 20 x 20 mark, and per press:

- the pixels flushed to the X server: the area the server reports damaged in
  Pinwell's window (DAMAGE, raw rectangles), which is what its backing store
  puts to the screen;
- the system calls Pinwell makes (strace -c -f, attached for the presses only);
- with --callgrind, the client's instructions (callgrind, instrumentation on
  for the presses only, callgrind_control -i on/off).

    bench/real_press.sh PINWELL [PRESSES] [--callgrind]

Run it through the .sh wrapper: it needs port 1235 and an X display of its own.
"""

import glob
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))
from desktop import Desktop, FakeServer, Pinwell, wait_until  # noqa: E402
from Xlib import X  # noqa: E402
from Xlib.ext import damage  # noqa: E402

HOST_FIELD = (60, 519)
CONNECT_BUTTON = (161, 519)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    use_callgrind = "--callgrind" in sys.argv
    if not args:
        sys.exit(__doc__)
    program = os.path.realpath(args[0])
    presses = int(args[1]) if len(args) > 1 else 50
    work = tempfile.mkdtemp(prefix="pinwell-press-")
    if use_callgrind:
        wrapper = os.path.join(work, "pinwell")
        with open(wrapper, "w") as script:
            script.write("#!/bin/sh\nexec valgrind --tool=callgrind --instr-atstart=no "
                         "--callgrind-out-file=%s/callgrind.out %s\n" % (work, program))
        os.chmod(wrapper, 0o755)
        program = wrapper

    desktop = Desktop()
    server = FakeServer()
    spot = [0]

    def reply(line):
        # Marks in a row along the top, away from the pressed point.
        spot[0] += 1
        return "1%d %d" % (20 + 25 * (spot[0] % 20), 20 + 25 * (spot[0] // 20 % 10))

    server.reply = reply
    pinwell = Pinwell(desktop, program, 1)
    try:
        pinwell.click_units(*HOST_FIELD)
        time.sleep(1.0 if use_callgrind else 0.3)
        desktop.key("a", "Control_L")
        desktop.type("127.0.0.1")
        time.sleep(0.5)
        pinwell.click_units(*CONNECT_BUTTON)
        if not wait_until(lambda: server.connections == 1, 30):
            sys.exit("Pinwell did not connect to 127.0.0.1")
        at = (400, 400)
        pinwell.move_units(*at)
        time.sleep(2.0 if use_callgrind else 0.5)

        # The window Qt draws into is the client window the manager framed.
        desktop.x.damage_query_version()
        watched = desktop.x.create_resource_object("window", pinwell.window.id)
        watched.damage_create(damage.DamageReportRawRectangles)
        desktop.x.sync()
        # What was drawn before the presses is not theirs.
        time.sleep(1.0)
        while desktop.x.pending_events():
            desktop.x.next_event()

        # env and the wrapper exec the program: the process is Pinwell's own.
        pid = None if use_callgrind else pinwell.process.pid
        strace = None
        if pid:
            strace = subprocess.Popen(["strace", "-c", "-f", "-p", str(pid), "-o",
                                       os.path.join(work, "strace.txt")],
                                      stderr=subprocess.DEVNULL)
            time.sleep(0.5)
        # Only Pinwell's valgrind: without a pid, callgrind_control switches
        # every callgrind run on the machine, other people's included.
        if use_callgrind:
            subprocess.run(["callgrind_control", "-i", "on", str(pinwell.process.pid)], check=True,
                           stdout=subprocess.DEVNULL)

        pixels = 0
        for _ in range(presses):
            pinwell.click_units(*at)
            server.next_request(30)
            time.sleep(0.3 if use_callgrind else 0.05)
            while desktop.x.pending_events():
                e = desktop.x.next_event()
                if e.type == desktop.x.extension_event.DamageNotify:
                    pixels += e.area.width * e.area.height
                    if os.environ.get("PINWELL_SHOW_DAMAGE"):
                        print("damaged", e.area.x, e.area.y, e.area.width, e.area.height)
        time.sleep(0.5)
        desktop.x.sync()
        while desktop.x.pending_events():
            e = desktop.x.next_event()
            if e.type == desktop.x.extension_event.DamageNotify:
                pixels += e.area.width * e.area.height

        if use_callgrind:
            subprocess.run(["callgrind_control", "-i", "off", str(pinwell.process.pid)], check=True,
                           stdout=subprocess.DEVNULL)
        if strace:
            strace.send_signal(2)
            strace.wait(30)
        print("%d presses" % presses)
        print("pixels flushed per press: %.0f" % (pixels / presses))
        if strace:
            text = open(os.path.join(work, "strace.txt")).read()
            total = re.search(r"^\s*100\.00\s+\S+\s+\S+\s+(\d+)", text, re.M)
            if total:
                print("syscalls per press: %.1f" % (int(total.group(1)) / presses))
            print(text)
    finally:
        pinwell.process.terminate()
        pinwell.process.wait(60)
        server.close()
        desktop.close()
    if use_callgrind:
        outs = glob.glob(os.path.join(work, "callgrind.out*"))
        total = 0
        for out in outs:
            for line in open(out):
                if line.startswith("summary:") or line.startswith("totals:"):
                    total = max(total, int(line.split()[1]))
        print("client instructions per press: %.0f" % (total / presses))
    return 0


if __name__ == "__main__":
    sys.exit(main())
