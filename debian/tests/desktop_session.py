#!/usr/bin/python3
"""The installed Pinwell on a desktop: Xvfb with openbox, the installed
pinwell-server on 127.0.0.1 port 1235, and pinwell started the way a desktop
starts it, from the Exec line of its installed desktop entry.

Checks, in order: the window appears with the class the entry names, the
connect button connects to the server, a press places a mark where the server
says, and a close through the window manager ends pinwell with exit status 0.

Runs inside a private network namespace (debian/tests/desktop-session starts
it through scripts/private-net.sh), where loopback is the only network and
port 1235 is free. Prints one line per check; exits 1 on a failure. Every
wait is bounded.
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from xsession import LIMIT, Screen, start_xvfb, stop_all, wait_until  # noqa: E402

APP_ID = "io.github.pinwell.Pinwell"
PORT = 1235
# Where the controls and the free area stand, in window units (the window is
# laid out in units, and the test runs at display scale 1).
HOST_FIELD = (60, 519)
CONNECT_BUTTON = (161, 519)
PRESS = (100, 200)
# The reference server's first reply is a 20 x 20 mark at the pressed point:
# a black outline round a light grey fill.
MARK_FILL = (110, 210)
GREY = (224, 224, 224)

results = []


class Failed(Exception):
    pass


def check(what, ok, detail=""):
    results.append(ok)
    print(("PASS  " if ok else "FAIL  ") + what + (" (%s)" % detail if detail and not ok else ""), flush=True)
    if not ok:
        raise Failed(what)


def desktop_entry():
    """The installed desktop entry, found where a desktop looks: XDG_DATA_DIRS."""
    for folder in os.environ.get("XDG_DATA_DIRS", "/usr/local/share:/usr/share").split(":"):
        path = os.path.join(folder, "applications", APP_ID + ".desktop")
        if os.path.isfile(path):
            return path
    return None


def entry_values(path):
    """The keys of the entry's [Desktop Entry] group."""
    values = {}
    group = None
    with open(path, encoding="utf-8") as entry:
        for line in entry:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                values[key.strip()] = value.strip()
    return values


def command_of(exec_line):
    """The Exec line as a command: its field codes (%f, %U, ...) stand for
    files and URLs a desktop would hand over, and none is handed here."""
    return [word for word in shlex.split(exec_line) if not (len(word) == 2 and word[0] == "%")]


def log_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def session(work, processes):
    entry = desktop_entry()
    check("the desktop entry is installed", entry is not None, os.environ.get("XDG_DATA_DIRS", ""))
    values = entry_values(entry)
    command = command_of(values.get("Exec", ""))
    program = shutil.which(command[0]) if command else None
    server_program = shutil.which("pinwell-server")
    check("its Exec names an installed program", program is not None, values.get("Exec"))
    check("pinwell-server is installed", server_program is not None)
    print("       pinwell: %s (from %s)\n       pinwell-server: %s" % (program, entry, server_program), flush=True)

    with open(os.path.join(work, "xvfb.log"), "wb") as log:
        name = start_xvfb(processes, "1024x768x24", log)
    check("Xvfb starts", name is not None)
    env = {k: v for k, v in os.environ.items()
           if k not in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS")}
    env.update(DISPLAY=name, XDG_RUNTIME_DIR=work)
    screen = Screen(name)
    try:
        with open(os.path.join(work, "openbox.log"), "wb") as log:
            processes.append(subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=log, stderr=log))
        check("openbox takes the screen",
              bool(wait_until(lambda: screen.property(screen.root, "_NET_SUPPORTING_WM_CHECK"))))

        server_out, server_err = os.path.join(work, "server.out"), os.path.join(work, "server.err")
        with open(server_out, "wb") as out, open(server_err, "wb") as err:
            server = subprocess.Popen([server_program, "127.0.0.1", str(PORT), "--verbose"],
                                      env=env, stdout=out, stderr=err)
        processes.append(server)
        check("pinwell-server listens on 127.0.0.1 port %d" % PORT,
              bool(wait_until(lambda: "listening" in log_text(server_out) or server.poll() is not None))
              and server.poll() is None, log_text(server_err))

        known = screen.managed()
        with open(os.path.join(work, "pinwell.log"), "wb") as log:
            pinwell = subprocess.Popen([program, *command[1:]], env=env,
                                       stdout=log, stderr=subprocess.STDOUT)
        processes.append(pinwell)
        window = screen.new_managed(known, 3 * LIMIT)
        check("its window appears", window is not None and pinwell.poll() is None,
              log_text(os.path.join(work, "pinwell.log"))[-2000:])
        wait_until(lambda: window.get_attributes().map_state == 2)   # IsViewable
        wm_class = screen.wm_class(window)
        check("the window's class is the entry's StartupWMClass",
              wm_class is not None and wm_class[1] == values.get("StartupWMClass"), wm_class)

        def click(units):
            x, y, _, _ = screen.client_area(window)
            screen.click(x + units[0], y + units[1])

        # The address goes in as a user types it: select the field's text,
        # type over it. Keys typed before the window manager has handed the
        # window the focus would go elsewhere, so a connect that did not come
        # is tried again, a bounded number of times. Nothing but loopback
        # exists in this namespace, whatever the field holds.
        def connected():
            return " connected" in log_text(server_err)

        for _ in range(3):
            click(HOST_FIELD)
            wait_until(lambda: screen.x.get_input_focus().focus.id != screen.root.id, 3)
            screen.key("a", "Control_L")
            screen.type("127.0.0.1")
            click(CONNECT_BUTTON)
            if wait_until(connected, 5):
                break
        check("the connect button connects to the server", connected(), log_text(server_err))

        x, y, _, _ = screen.client_area(window)
        before = screen.pixel(x + MARK_FILL[0], y + MARK_FILL[1])
        click(PRESS)
        check("the press reaches the server as \"%d %d\"" % PRESS,
              bool(wait_until(lambda: "%d %d" % PRESS in log_text(server_err))), log_text(server_err))
        shown = wait_until(lambda: screen.pixel(x + MARK_FILL[0], y + MARK_FILL[1]) == GREY and GREY, 5)
        check("a mark appears where the server says", shown == GREY,
              "pixel %s, %s before the press" % (screen.pixel(x + MARK_FILL[0], y + MARK_FILL[1]), before))

        screen.close_through_window_manager(window)
        try:
            status = pinwell.wait(LIMIT)
        except subprocess.TimeoutExpired:
            status = None
        check("a close through the window manager ends pinwell with exit status 0", status == 0, status)
        check("the server saw the connection close",
              bool(wait_until(lambda: " closed" in log_text(server_err))), log_text(server_err))
    finally:
        screen.close()


def main():
    work = tempfile.mkdtemp(prefix="pinwell-autopkgtest-")
    processes = []
    try:
        session(work, processes)
    except Failed:
        pass
    finally:
        stop_all(processes)
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (results.count(True), results.count(False)))
    return 0 if results and all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
