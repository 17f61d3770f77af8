#!/usr/bin/python3
"""Where one press of BM_Cycle_Press goes, in instructions: runs the benchmark
under callgrind (valgrind) and splits a press, with its release, into the
parts a reader can act on. Instruction counts are the same from run to run
and do not depend on what else the machine is doing, unlike times; they count
the program's own work only, not the kernel's (the socket calls' time is
what BM_Exchange_Raw measures).

    bench/press_breakdown.py BUILD_DIR [--min-time SECONDS] [--marks N[,N...]]

BUILD_DIR holds bench/pinwell_bench, best a RelWithDebInfo build (symbols and
optimisation both). Prints one row per part: instructions per press and its
share of the whole. Then, from a run of BM_Cycle_PressRepaint/N for each N
of --marks (default 0), the press a user feels on a window holding N marks:
the press, its release and the event loop until the repaint it caused is
drawn and flushed, in instructions per press.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

WHOLE = "QGuiApplicationPrivate::processMouseEvent("
HANDLER = "TForm1::FormMouseDown("
ROUTER = "PointerRouter::eventFilter("
PRESS = "TForm1::PressOwnArea("
HIT = "MarkStore::Hit("

# The press handler's parts: (part, the handler's callees it is made of).
HANDLER_PARTS = [
    ("formatting the request (FloatToStr)", ["protocol::RequestLine"]),
    ("the link (WriteLn, ReadLn; the kernel's part not counted)",
     ["IOHandler::WriteLn(", "IOHandler::ReadLn", "TIdTCPClient::Socket("]),
    ("the reply field (setText, the cursor to the start, reading it back)",
     ["QLineEdit::setText(", "QLineEdit::setCursorPosition(", "QLineEdit::text("]),
    ("cutting the reply, reading its flag (protocol, QString)",
     ["CutReply(", "MarkSizeForFlag(", "QString::"]),
    ("parsing the fields (StrToFloat, NarrowToSingle)", ["text::StrToFloat(", "NarrowToSingle("]),
    ("the new mark", ["TForm1::NewMark("]),
]


def call_tree(profile):
    """{function: (inclusive instructions, {callee: (inclusive, calls)})} from
    callgrind's call tree, and {function: calls} over all its callers. The
    annotation may list a function more than once; the lists are merged."""
    out = subprocess.run(["callgrind_annotate", "--tree=calling", "--inclusive=yes", "--threshold=100",
                          profile],
                         capture_output=True, text=True, check=True).stdout
    tree, calls, current = {}, {}, None
    for line in out.splitlines():
        own = re.match(r"\s*([\d,]+) \([^)]*\)\s+\*\s+(.*)$", line)
        if own:
            current = own.group(2)
            cost = int(own.group(1).replace(",", ""))
            tree[current] = (max(cost, tree.get(current, (0, {}))[0]), tree.get(current, (0, {}))[1])
            continue
        call = re.match(r"\s*([\d,]+) \([^)]*\)\s+>\s+(.*) \(([\d,]+)x\)( \[.*\])?$", line)
        if call and current is not None:
            cost = int(call.group(1).replace(",", ""))
            count = int(call.group(3).replace(",", ""))
            if call.group(2) not in tree[current][1]:
                calls[call.group(2)] = calls.get(call.group(2), 0) + count
            tree[current][1][call.group(2)] = (cost, count)
    return tree, calls


def inclusive(tree, name):
    """The inclusive cost of the function whose signature holds name (its
    largest entry: inlined copies are listed beside it with parts of it)."""
    return max((cost for function, (cost, _) in tree.items() if name in function), default=0)


def callees(tree, caller, names):
    return sum(cost for function, (_, called) in tree.items() if caller in function
               for callee, (cost, _) in called.items() if any(n in callee for n in names))


def profile(bench, benchmark_filter, min_time):
    """The call tree of one callgrind run of the benchmarks the filter names."""
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "callgrind.out")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, bench,
                        "--benchmark_filter=" + benchmark_filter,
                        "--benchmark_min_time=" + min_time],
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return call_tree(out)


def presses_in(calls):
    return sum(n for name, n in calls.items() if HANDLER in name)


def press_with_repaint(bench, min_time, marks):
    """Instructions per press of BM_Cycle_PressRepaint/marks: the presses the
    timed loop makes (PressAndRepaint called from the benchmark itself, not
    the first press made before the timing), over their number."""
    tree, _ = profile(bench, "^BM_Cycle_PressRepaint/%d$" % marks, min_time)
    # The benchmark body is inlined into its Guarded<> wrapper, hence no "(".
    loop = [(cost, count) for function, (_, called) in tree.items()
            if "BM_Cycle_PressRepaint" in function
            for callee, (cost, count) in called.items()
            if re.search(r"\bbench::PressAndRepaint\(", callee)]
    presses = sum(count for _, count in loop)
    return sum(cost for cost, _ in loop) / presses if presses else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--min-time", default="0.3", help="--benchmark_min_time of the run")
    parser.add_argument("--marks", default="0",
                        help="mark counts of the press with its repaint, comma-separated "
                        "(the benchmark's own: 0, 1000000, 10000000)")
    options = parser.parse_args()
    bench = os.path.join(options.build, "bench", "pinwell_bench")
    tree, calls = profile(bench, "^BM_Cycle_Press$", options.min_time)

    presses = presses_in(calls)
    if presses == 0:
        print("no press reached the handler", file=sys.stderr)
        return 1
    whole = inclusive(tree, WHOLE)
    handler = inclusive(tree, HANDLER)
    marks = inclusive(tree, HIT)
    rows = [("event dispatch (Qt: the press and its release, around the router)",
             whole - inclusive(tree, ROUTER)),
            ("routing (the pointer's position, the target, the capture)",
             inclusive(tree, ROUTER) - inclusive(tree, PRESS) - marks),
            ("the mark store's hit test", marks),
            ("settling the new mark and asking to repaint its rectangle",
             inclusive(tree, PRESS) - handler)]
    parts = [(part, callees(tree, HANDLER, names)) for part, names in HANDLER_PARTS]
    rows += parts + [("the rest of the handler", handler - sum(cost for _, cost in parts))]
    print("%d presses; instructions per press, with its release:" % presses)
    for part, cost in rows:
        print("  %8.0f  %5.1f%%  %s" % (cost / presses, 100 * cost / whole, part))
    print("  %8.0f  100.0%%  the whole" % (whole / presses))
    for marks in (int(n) for n in options.marks.split(",")):
        repainted = press_with_repaint(bench, options.min_time, marks)
        if repainted is None:
            print("no press reached the handler in BM_Cycle_PressRepaint/%d" % marks,
                  file=sys.stderr)
            return 1
        print("%8.0f  a press with its release and its repaint (BM_Cycle_PressRepaint/%d)" %
              (repainted, marks))
    return 0


if __name__ == "__main__":
    sys.exit(main())
