#!/usr/bin/python3
"""scripts/private-net.sh: the command runs where 127.0.0.1:1235 is free and
loopback works, whatever holds the port outside; its exit status, its death
by a signal and the signals sent to the script come through; and where no
namespace can be made it says so and exits 77.

    private_net_test.py SOURCE_DIR

Prints "N passed, N failed"; exits 1 on a failure, 77 when this machine can
make no private network namespace. Every wait is bounded.
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

LIMIT = 10.0
results = []


def check(what, ok):
    results.append(ok)
    print(("PASS  " if ok else "FAIL  ") + what, flush=True)


# Binds 127.0.0.1:1235, connects to it and passes a byte through.
LOOPBACK_EXCHANGE = """
import socket
server = socket.socket()
server.bind(("127.0.0.1", 1235))
server.listen()
client = socket.create_connection(("127.0.0.1", 1235), timeout=5)
peer, _ = server.accept()
client.sendall(b"x")
assert peer.recv(1) == b"x"
"""


def main():
    script = os.path.join(os.path.abspath(sys.argv[1]), "scripts", "private-net.sh")

    def run(*command, **options):
        return subprocess.run([script, *command], capture_output=True, text=True, timeout=LIMIT,
                              **options)

    probe = run("true")
    if probe.returncode == 77:
        print(probe.stderr.strip())
        return 77

    # Hold the port out here, unless something else already does.
    holder = socket.socket()
    try:
        holder.bind(("127.0.0.1", 1235))
        holder.listen()
    except OSError:
        pass
    exchange = run("/usr/bin/python3", "-c", LOOPBACK_EXCHANGE)
    check("inside, 127.0.0.1:1235 is free and loopback carries bytes, while it is held outside%s"
          % (": " + exchange.stderr.strip() if exchange.returncode else ""), exchange.returncode == 0)
    holder.close()

    # (what, the command, its expected exit status through the script)
    cases = [
        ("a plain success", ["true"], 0),
        ("an exit status", ["sh", "-c", "exit 3"], 3),
        ("a death by SIGKILL", ["sh", "-c", "kill -s KILL $$"], 128 + signal.SIGKILL),
        ("a death by SIGSEGV", ["sh", "-c", "kill -s SEGV $$"], 128 + signal.SIGSEGV),
        ("a command that is not there", ["/nonexistent/command"], 127),
    ]
    for what, command, expected in cases:
        code = run(*command).returncode
        check("%s comes through: %d (got %d)" % (what, expected, code), code == expected)

    # --private-x11: an empty /tmp/.X11-unix of the command's own, the rest of
    # /tmp shared, and the word to its X servers.
    with tempfile.NamedTemporaryFile(dir="/tmp") as outside:
        inside = run("--private-x11", "sh", "-c",
                     'test -e "$0" && test -z "$(ls -A /tmp/.X11-unix)" && '
                     'test "$PINWELL_PRIVATE_X11" = 1 && touch /tmp/.X11-unix/probe && exit 6',
                     outside.name)
        check("--private-x11: /tmp is shared, /tmp/.X11-unix is the command's own, and its status "
              "comes through (%d%s)" % (inside.returncode, ": " + inside.stderr.strip()
                                        if inside.stderr else ""), inside.returncode == 6)
        check("--private-x11: what it leaves in /tmp/.X11-unix goes with it",
              not os.path.exists("/tmp/.X11-unix/probe"))

    with tempfile.TemporaryDirectory() as work:
        pid_file = os.path.join(work, "pid")
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT):
            name = signal.Signals(number).name
            if os.path.exists(pid_file):
                os.unlink(pid_file)
            process = subprocess.Popen([script, "sh", "-c", 'echo $$ > "$0"; exec sleep 60', pid_file])
            deadline = time.monotonic() + LIMIT
            while not (os.path.exists(pid_file) and open(pid_file).read().endswith("\n")) \
                    and time.monotonic() < deadline:
                time.sleep(0.02)
            command_pid = int(open(pid_file).read())
            process.send_signal(number)
            try:
                code = process.wait(timeout=LIMIT)
            except subprocess.TimeoutExpired:
                process.kill()
                code = process.wait()
            check("%s to the script ends the command: %d (got %d)" % (name, 128 + number, code),
                  code == 128 + number)
            try:
                os.kill(command_pid, 0)
                gone = False
                os.kill(command_pid, signal.SIGKILL)
            except ProcessLookupError:
                gone = True
            check("%s: the command is gone" % name, gone)

        # Without unshare on the PATH no namespace can be made.
        refused = subprocess.run(["/bin/bash", script, "true"], capture_output=True, text=True,
                                 timeout=LIMIT, env={"PATH": work})
        check("no unshare: exit 77 with one 'skipped: ...' line (%r)" % refused.stderr,
              refused.returncode == 77 and refused.stderr.count("\n") == 1
              and refused.stderr.startswith("skipped: cannot make a private network namespace: "))

    print("\n%d passed, %d failed" % (results.count(True), results.count(False)))
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
