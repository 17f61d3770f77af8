#!/usr/bin/python3
"""./run.sh as a newcomer meets it: without a display, with 127.0.0.1:1235
already taken, stopped by a signal (KILL included, which it cannot trap), with
Pinwell killed under it, and closed the ordinary way. Runs in a private
network namespace (scripts/private-net.sh), where 1235 is this test's alone.

    run_script_test.py SOURCE_DIR BUILD_DIR

run.sh builds the two programs in BUILD_DIR (quick when they are up to date).
Every process it starts carries a mark in its environment, so whatever
survives it is found. Prints "N passed, N failed"; exits 1 on a failure, 77
when it cannot run here. Every wait is bounded.
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xsession import Screen, start_xvfb, stop_all, wait_until  # noqa: E402

PORT = 1235
# run.sh configures and builds before it starts anything.
LIMIT = 60.0
MARK = "PINWELL_RUN_TEST_MARK"


results = []


def check(what, ok):
    results.append(ok)
    print(("PASS  " if ok else "FAIL  ") + what, flush=True)


def marked_processes(token):
    """{pid: program path} of every process that carries this run's mark."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                environment = f.read().split(b"\0")
            if ("%s=%s" % (MARK, token)).encode() in environment:
                found[int(entry)] = os.readlink("/proc/%s/exe" % entry)
        except OSError:
            pass  # gone meanwhile, or not ours to read
    return found


def port_open():
    try:
        socket.create_connection(("127.0.0.1", PORT), timeout=1).close()
        return True
    except OSError:
        return False


class Run:
    """One ./run.sh, its output in files, watched until it ends."""

    count = 0

    def __init__(self, source, build, work, environment):
        Run.count += 1
        self.token = "%d-%d" % (os.getpid(), Run.count)
        self.build = build
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env.update(environment, PINWELL_BUILD_DIR=build)
        env[MARK] = self.token
        self.out_path = os.path.join(work, "run-%d.out" % Run.count)
        self.err_path = os.path.join(work, "run-%d.err" % Run.count)
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.process = subprocess.Popen([os.path.join(source, "run.sh")], env=env,
                                            stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        self.seen = set()   # the programs seen running under it

    def programs(self):
        running = marked_processes(self.token)
        self.seen.update(os.path.basename(path) for path in running.values())
        return running

    def pinwell_pid(self):
        for pid, path in self.programs().items():
            if path == os.path.realpath(os.path.join(self.build, "pinwell")):
                return pid
        return None

    def wait(self, limit=LIMIT):
        """run.sh's exit status, None if it is still running after the limit."""
        deadline = time.monotonic() + limit
        while self.process.poll() is None and time.monotonic() < deadline:
            self.programs()
            time.sleep(0.02)
        return self.process.poll()

    def stderr(self):
        with open(self.err_path) as f:
            return f.read()

    def show(self):
        for path in (self.out_path, self.err_path):
            with open(path) as f:
                lines = f.read().splitlines()[-15:]
            print("  | " + "\n  | ".join(lines))

    def finish(self, what, code, expected, port_free=True):
        """Checks the exit status and that nothing it started outlives it."""
        ok = code == expected if expected is not None else code not in (0, None)
        check("%s: run.sh exits with %s (got %s)" % (what, "non-zero" if expected is None else expected, code), ok)
        if not ok:
            self.show()
        wait_until(lambda: not marked_processes(self.token), limit=5)
        survivors = marked_processes(self.token)
        check("%s: nothing it started still runs %s" % (what, sorted(survivors.values())), not survivors)
        for pid in survivors:
            os.kill(pid, signal.SIGKILL)
        if port_free:
            check("%s: 127.0.0.1:%d is free again" % (what, PORT), not port_open())


def no_display(source, build, work):
    for what, environment in [("no display", {}),
                              ("QT_QPA_PLATFORM=xcb without DISPLAY", {"QT_QPA_PLATFORM": "xcb"})]:
        run = Run(source, build, work, environment)
        code = run.wait()
        check("%s: says what it needs (%r)" % (what, run.stderr().strip()[:60]),
              "display" in run.stderr() and "xvfb-run" in run.stderr())
        check("%s: starts neither program (saw %s)" % (what, sorted(run.seen)),
              not run.seen & {"pinwell", "pinwell-server"})
        run.finish(what, code, 1)


def port_taken(source, build, work):
    holder = socket.socket()
    holder.bind(("127.0.0.1", PORT))
    holder.listen()
    holder.setblocking(False)
    try:
        run = Run(source, build, work, {"QT_QPA_PLATFORM": "offscreen"})
        code = run.wait()
        message = run.stderr()
        check("port taken: says 127.0.0.1 port %d is in use, and by whom" % PORT,
              "127.0.0.1 port %d is already in use" % PORT in message
              and "pid %d" % os.getpid() in message)
        check("port taken: does not start Pinwell (saw %s)" % sorted(run.seen), "pinwell" not in run.seen)
        try:
            holder.accept()[0].close()
            connected = True
        except BlockingIOError:
            connected = False
        check("port taken: nothing connected to the port's holder", not connected)
        run.finish("port taken", code, None, port_free=False)
    finally:
        holder.close()


def start_both(source, build, work, environment):
    """A run.sh whose server listens and whose Pinwell runs; None if not so."""
    run = Run(source, build, work, environment)
    up = wait_until(lambda: run.process.poll() is None and port_open() and run.pinwell_pid(), limit=LIMIT)
    if not up:
        check("run.sh starts the server and Pinwell", False)
        run.process.kill()
        run.wait(5)
        run.show()
        return None
    return run


def signals(source, build, work):
    # (what, whom the signal goes to, the signal, run.sh's exit status: a
    # negative one is the signal that ended run.sh itself)
    cases = [
        ("TERM to run.sh", "run.sh", signal.SIGTERM, 128 + signal.SIGTERM),
        ("INT to run.sh", "run.sh", signal.SIGINT, 128 + signal.SIGINT),
        ("HUP to run.sh", "run.sh", signal.SIGHUP, 128 + signal.SIGHUP),
        ("KILL to run.sh", "run.sh", signal.SIGKILL, -signal.SIGKILL),
        ("KILL to Pinwell", "pinwell", signal.SIGKILL, 128 + signal.SIGKILL),
    ]
    for what, whom, number, expected in cases:
        run = start_both(source, build, work, {"QT_QPA_PLATFORM": "offscreen"})
        if run is None:
            continue
        time.sleep(0.3)   # past Qt's start-up
        os.kill(run.process.pid if whom == "run.sh" else run.pinwell_pid(), number)
        run.finish(what, run.wait(limit=15), expected)


def closed_window(source, build, work):
    processes = []
    try:
        name = start_xvfb(processes)
        if name is None:
            check("Xvfb starts", False)
            return
        desktop = Screen(name)
        run = start_both(source, build, work, {"DISPLAY": name})
        if run is None:
            return
        check("the window appears", wait_until(lambda: desktop.window_named("Client") is not None))
        window = desktop.window_named("Client")
        if window is not None:
            desktop.request_close(window)
        run.finish("window closed", run.wait(limit=15), 0)
        desktop.close()
    finally:
        stop_all(processes)


def main():
    source, build = (os.path.abspath(path) for path in sys.argv[1:3])
    if port_open():
        print("FAIL  127.0.0.1:%d answers before the test starts: run this under scripts/private-net.sh" % PORT)
        return 1
    with tempfile.TemporaryDirectory() as work:
        no_display(source, build, work)
        port_taken(source, build, work)
        signals(source, build, work)
        closed_window(source, build, work)
    print("\n%d passed, %d failed" % (results.count(True), results.count(False)))
    return 0 if results and all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
