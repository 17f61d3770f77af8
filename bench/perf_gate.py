#!/usr/bin/python3
"""The performance gate: counts the instructions of Pinwell's press and
start-up under callgrind and compares each count with its baseline in
bench/baselines.json. Counted instructions do not depend on the machine's
load, unlike times, so a rise is a change of the code (or of the libraries
and the compiler, which the baseline file names).

    bench/perf_gate.py BUILD_DIR [--only NAME[,NAME...]] [--runs N] [--update]

BUILD_DIR is a RelWithDebInfo build of Pinwell (the suite's `build`); the
baselines were counted on one, and another build type counts other
instructions. What is counted, per press unless said:

- press.handler: FormMouseDown's own work for one press over a loopback peer
  (the request, the exchange, the reply field, the parse, the new mark);
- press.repaint.0 and press.repaint.1000000: a press, its release and the
  repaint they cause, flushed, on a window holding 0 and a million marks
  (offscreen, the window of BM_Cycle_PressRepaint; bench/PressCount.cpp);
- press.real: every thread of the real program for a real press: Xvfb with
  openbox, XTEST presses, a peer on 127.0.0.1:1235 (needs a private network
  namespace: run through scripts/private-net.sh --private-x11);
- startup.pinwell: from the start to the end of the first frame's flush
  (QWidgetRepaintManager::paintAndFlush), on a bare Xvfb; startup.plain is the same for
  bench/PlainWindow.cpp, a plain Qt window with the same controls, printed
  beside it as the floor, and gated too, so that a rise of both at once
  reads as the libraries' and not Pinwell's.

A count more than the baseline file's tolerance above its baseline fails,
and the functions whose own instructions grew most are printed beside the
baseline's. A count more than the tolerance below passes and says so: the
baseline should then be lowered. --update writes the counts of this run (of
its median run, with --runs) as the new baselines (docs/performance.md:
raising a baseline is a commit of its own that says why). --runs N measures
N times and prints the spread.

Every program runs in a fixed environment (C.UTF-8, scale 1, no session bus
and so no accessibility bus, fontconfig's cache kept in the build directory)
so that a rerun counts the same instructions.
"""

import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BASELINES = os.path.join(HERE, "baselines.json")
TOP = 30  # functions kept per measure in the baseline file

# The presses of the offscreen measures: the warm-up ones are not counted.
WARMUP, PRESSES = 20, 100
REAL_WARMUP, REAL_PRESSES = 10, 30


def fixed_environment(work, **extra):
    """The whole environment of a measured program: nothing of the caller's."""
    env = {
        "PATH": "/usr/bin:/bin",
        "HOME": work,
        "LANG": "C.UTF-8",
        "LC_ALL": "C.UTF-8",
        "XDG_RUNTIME_DIR": work,
        "XDG_CACHE_HOME": os.path.join(work, "cache"),
        "QT_SCALE_FACTOR": "1",
        # No session bus: Qt's accessibility bridge finds no bus to join.
        "DBUS_SESSION_BUS_ADDRESS": "disabled:",
    }
    env.update(extra)
    return env


# ---------------------------------------------------------------------------
# Reading callgrind's profiles.

def read_profile(path):
    """(total instructions, {function: own instructions}) of one callgrind
    profile file. Names are compressed in the file ("fn=(7) name" once, then
    "fn=(7)"); the line after a calls= line is the call's inclusive cost and
    belongs to the caller's callee, not to its own cost. A function without
    a symbol is named by its address and its library's file name."""
    tables = {"fn": {}, "ob": {}}
    own, current, total, call_cost = {}, None, 0, False
    obj = ""

    def name_of(kind, value):
        match = re.match(r"\((\d+)\)(?: (.*))?$", value)
        if not match:
            return value
        if match.group(2) is not None:
            tables[kind][match.group(1)] = match.group(2)
        return tables[kind].get(match.group(1), match.group(1))

    with open(path) as profile:
        for line in profile:
            key, _, value = line.rstrip("\n").partition("=")
            if key in ("fn", "cfn"):
                name = name_of("fn", value)
                if key == "fn":
                    current = name if not name.startswith("0x") else \
                        "%s [%s]" % (name, os.path.basename(obj))
            elif key in ("ob", "cob"):
                name = name_of("ob", value)
                if key == "ob":
                    obj = name
            elif line.startswith("calls="):
                call_cost = True
            elif line[:1].isdigit() or line[:1] in "+-*":
                if call_cost:
                    call_cost = False
                    continue
                fields = line.split()
                if len(fields) > 1 and current is not None:
                    own[current] = own.get(current, 0) + int(fields[1])
            elif line.startswith("totals:"):
                # Not summary:, which callgrind 3.19 gets wrong after a
                # CALLGRIND_ZERO_STATS (it wraps below zero).
                total = int(line.split()[1])
    return total, own


def callgrind(command, work, name, options, env, cwd=None):
    """Runs command under callgrind with the given options; returns the
    profile files it wrote and the command's standard output."""
    out = os.path.join(work, name + ".%p")
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                             *options, *command], env=env, cwd=cwd, capture_output=True, text=True,
                            timeout=1800)
    if result.returncode != 0:
        raise RuntimeError("%s failed (exit %d):\n%s" % (name, result.returncode,
                                                         result.stderr[-3000:]))
    return sorted(glob.glob(os.path.join(work, name + ".*"))), result.stdout


# ---------------------------------------------------------------------------
# The measures. Each returns (instructions, {function: own instructions}),
# both per press where it counts presses.

def per(total, own, count):
    return total / count, {f: n / count for f, n in own.items()}


def offscreen_press(build, work, marks, toggle):
    driver = os.path.join(build, "bench", "pinwell_press_count")
    env = fixed_environment(work, QT_QPA_PLATFORM="offscreen")
    files, stdout = callgrind([driver, str(marks), str(WARMUP), str(PRESSES)], work,
                              "press-%d" % marks,
                              ["--instr-atstart=no", "--collect-atstart=no",
                               "--toggle-collect=" + toggle], env)
    if "presses %d" % PRESSES not in stdout:
        raise RuntimeError("the press driver did not report its presses: " + stdout)
    total, own = read_profile(files[-1])
    return per(total, own, PRESSES)


def press_handler(build, work):
    return offscreen_press(build, work, 0, "pinwell::TForm1::FormMouseDown(*")


def press_repaint(marks):
    def measure(build, work):
        return offscreen_press(build, work, marks, "pinwell::bench::PressAndRepaint(*")
    return measure


def startup(program):
    """Instructions from the start to the end of the first flush of the
    window's pixels to the X server, on a bare Xvfb of the gate's own."""
    def measure(build, work):
        binary = os.path.join(build, "pinwell") if program == "pinwell" else \
            os.path.join(build, "bench", "pinwell_plain_window")
        sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
        from xsession import start_xvfb, stop_all
        processes = []
        display = start_xvfb(processes, "1280x1024x24")
        if display is None:
            raise RuntimeError("Xvfb did not start")
        try:
            env = fixed_environment(work, DISPLAY=display, QT_QPA_PLATFORM="xcb")
            out = os.path.join(work, "startup-%s" % program)
            wrapper = ["env", "-i", *("%s=%s" % item for item in env.items()),
                       "valgrind", "--tool=callgrind", "--callgrind-out-file=" + out + ".%p",
                       "--dump-after=QWidgetRepaintManager::paintAndFlush*", binary]
            # The first start fills fontconfig's cache; only the second counts.
            for attempt in range(2):
                for stale in glob.glob(out + ".*"):
                    os.remove(stale)
                subprocess.run([sys.executable, os.path.join(HERE, "close_when_mapped.py"),
                                os.path.join(work, "time.txt"), *wrapper],
                               check=True, stdout=subprocess.DEVNULL, timeout=600,
                               env=dict(os.environ, DISPLAY=display))
            first = [f for f in glob.glob(out + ".*") if f.endswith(".1")]
            if not first:
                raise RuntimeError("%s flushed no frame before it closed" % program)
            return read_profile(first[0])
        finally:
            stop_all(processes)
    return measure


def press_real(build, work):
    """The real program on Xvfb with openbox, under callgrind with its
    instrumentation on only for the counted presses."""
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
    from desktop import Desktop, FakeServer, wait_until
    from xsession import LIMIT
    desktop = Desktop(accessibility=False)
    server = None
    process = None
    try:
        server = FakeServer()
        spot = [0]

        def reply(line):
            spot[0] += 1
            return "1%d %d" % (20 + 25 * (spot[0] % 20), 20 + 25 * (spot[0] // 20 % 10))

        server.reply = reply
        env = fixed_environment(work, DISPLAY=desktop.name, QT_QPA_PLATFORM="xcb")
        out = os.path.join(work, "real")
        before = desktop.top_levels()
        process = subprocess.Popen(
            ["env", "-i", *("%s=%s" % item for item in env.items()), "valgrind",
             "--tool=callgrind", "--instr-atstart=no", "--callgrind-out-file=" + out + ".%p",
             os.path.join(build, "pinwell")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = desktop.new_top_level(before, limit=6 * LIMIT)
        if window is None:
            raise RuntimeError("Pinwell's window did not appear")
        wait_until(lambda: window.get_attributes().map_state == 2)

        def click(ux, uy):
            x, y, _, _ = desktop.client_area(window)
            desktop.pointer_to(x + ux, y + uy)
            desktop.button(1, True)
            desktop.button(1, False)

        click(60, 519)  # the host field
        time.sleep(1.0)
        desktop.key("a", "Control_L")
        desktop.type("127.0.0.1")
        time.sleep(0.5)
        click(161, 519)  # connect
        if not wait_until(lambda: server.connections == 1, 30):
            raise RuntimeError("Pinwell did not connect to 127.0.0.1")

        def press():
            click(400, 400)
            if server.next_request(30) is None:
                raise RuntimeError("a press made no request")
            time.sleep(0.3)

        for _ in range(REAL_WARMUP):
            press()
        # Only this valgrind: without a pid, callgrind_control switches every
        # callgrind run on the machine.
        subprocess.run(["callgrind_control", "-i", "on", str(process.pid)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        for _ in range(REAL_PRESSES):
            press()
        subprocess.run(["callgrind_control", "-i", "off", str(process.pid)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        desktop.close_through_window_manager(window)
        process.wait(60)
        process = None
        files = glob.glob(out + ".*")
        total, own = read_profile(max(files, key=os.path.getsize))
        return per(total, own, REAL_PRESSES)
    finally:
        if process is not None:
            process.kill()
            process.wait()
        if server is not None:
            server.close()
        desktop.close()


MEASURES = [
    ("press.handler", press_handler),
    ("press.repaint.0", press_repaint(0)),
    ("press.repaint.1000000", press_repaint(1000000)),
    ("press.real", press_real),
    ("startup.pinwell", startup("pinwell")),
    ("startup.plain", startup("plain")),
]


# ---------------------------------------------------------------------------
# Comparing.

def short(function, width=100):
    return function if len(function) <= width else function[:width - 3] + "..."


def grown(own, baseline_top):
    """Rows (change, now, before, function) for the functions that grew most:
    the baseline's top functions against their counts now, and the top
    functions of now that the baseline's list does not hold."""
    rows = [(own.get(f, 0) - before, own.get(f, 0), before, f) for f, before in baseline_top.items()]
    floor = min(baseline_top.values(), default=0)
    for f, now in sorted(own.items(), key=lambda item: -item[1])[:TOP]:
        if f not in baseline_top:
            rows.append((now - floor, now, None, f))
    # Less than one instruction a press is the rounding of the per-press figures.
    return sorted((row for row in rows if row[0] >= 1), key=lambda row: -row[0])[:12]


def median_run(runs):
    """The run whose count is the median of the runs (the lower middle one)."""
    return sorted(runs, key=lambda run: run[0])[(len(runs) - 1) // 2]


def environment():
    """What the counts depend on besides Pinwell's code."""
    def version(package):
        return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                              capture_output=True, text=True).stdout or "none"
    return {p: version(p) for p in ("g++", "libqt6widgets6", "libqt6gui6", "libc6",
                                     "libfontconfig1", "valgrind", "xvfb")}


def build_type(build):
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        text = cache.read()
    kind = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", text, re.M)
    sanitize = re.search(r"^PINWELL_SANITIZE:\w+=(ON|TRUE|1)$", text, re.M | re.I)
    return (kind.group(1) if kind else ""), bool(sanitize)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--only", help="comma-separated measure names")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--update", action="store_true",
                        help="write this run's counts as the baselines")
    parser.add_argument("--baselines", default=BASELINES)
    options = parser.parse_args()
    build = os.path.abspath(options.build)

    kind, sanitized = build_type(build)
    if sanitized:
        print("skipped: the build is instrumented by the sanitizers; the gate counts a plain "
              "RelWithDebInfo build (the suite's ./test.sh runs it there)")
        return 77
    if kind != "RelWithDebInfo":
        print("skipped: %s is a %s build; the baselines count a RelWithDebInfo build, which "
              "counts other instructions" % (build, kind or "default"))
        return 77
    for tool in ("valgrind", "callgrind_control", "Xvfb", "openbox"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed (./test.sh installs it)" % tool)
            return 77

    baselines = {"measures": {}}
    if os.path.exists(options.baselines):
        with open(options.baselines) as f:
            baselines = json.load(f)
    tolerances = baselines.get("tolerance_percent", {"default": 3.0})
    chosen = options.only.split(",") if options.only else [name for name, _ in MEASURES]
    unknown = set(chosen) - {name for name, _ in MEASURES}
    if unknown:
        parser.error("no such measure: " + ", ".join(sorted(unknown)))

    started = time.monotonic()
    cache = os.path.join(build, "perf-gate-cache")
    os.makedirs(cache, exist_ok=True)
    results = {}
    for run in range(options.runs):
        for name, measure in MEASURES:
            if name not in chosen:
                continue
            with tempfile.TemporaryDirectory(prefix="pinwell-gate-") as work:
                os.symlink(cache, os.path.join(work, "cache"))
                began = time.monotonic()
                count, own = measure(build, work)
            results.setdefault(name, []).append((count, own))
            print("%-22s run %d: %12.0f  (%.0f s)" % (name, run + 1, count,
                                                    time.monotonic() - began), flush=True)

    failed = []
    print()
    print("%-22s %12s %12s %8s  %s" % ("measure", "baseline", "now", "change", "verdict"))
    for name in chosen:
        counts = [count for count, _ in results[name]]
        count, own = median_run(results[name])
        base = baselines["measures"].get(name)
        tolerance = tolerances.get(name, tolerances["default"]) / 100
        spread = "" if len(counts) < 2 else "  runs %s, spread %.2f %%" % (
            " / ".join("%.0f" % c for c in counts), 100 * (max(counts) - min(counts)) / min(counts))
        if base is None:
            print("%-22s %12s %12.0f %8s  no baseline%s" % (name, "-", count, "", spread))
            continue
        change = count / base["instructions"] - 1
        if change > tolerance:
            verdict = "FAIL (more than %.1f %% above)" % (100 * tolerance)
            failed.append(name)
        elif change < -tolerance:
            verdict = "ok, and more than %.1f %% below: lower the baseline" % (100 * tolerance)
        else:
            verdict = "ok"
        print("%-22s %12.0f %12.0f %+7.2f%%  %s%s" % (name, base["instructions"], count,
                                                     100 * change, verdict, spread))
    for name in failed:
        count, own = median_run(results[name])
        print("\n%s: the functions that grew most (own instructions%s, now against the "
              "baseline's):" % (name, " per press" if name.startswith("press") else ""))
        for change, now, before, function in grown(own, baselines["measures"][name]["top"]):
            print("  %+10.0f  %10.0f  %10s  %s" % (
                change, now, "%.0f" % before if before is not None else "(not in its top %d)" % TOP,
                short(function)))

    if failed:
        current = environment()
        differs = {k: (baselines.get("environment", {}).get(k), v) for k, v in current.items()
                   if baselines.get("environment", {}).get(k) != v}
        if differs:
            print("\nThe baselines were counted with other packages (baseline, now): %s" % differs)
            print("A library's or the compiler's change moves the counts too; if that is the "
                  "cause, take new baselines (--update) in a commit that says so.")

    if options.update:
        for name in chosen:
            count, own = median_run(results[name])
            top = dict(sorted(own.items(), key=lambda item: -item[1])[:TOP])
            baselines["measures"][name] = {
                "instructions": round(count),
                "top": {f: round(n) for f, n in top.items()},
            }
        baselines["environment"] = environment()
        baselines.setdefault("tolerance_percent", {"default": 3.0})
        with open(options.baselines, "w") as f:
            json.dump(baselines, f, indent=1, sort_keys=True)
            f.write("\n")
        print("\nwrote %s" % options.baselines)
    print("\nthe gate took %.0f s" % (time.monotonic() - started))
    return 1 if failed and not options.update else 0


if __name__ == "__main__":
    sys.exit(main())
