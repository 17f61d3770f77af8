#!/usr/bin/python3
"""Draws what repaint and hit tests cost against the number of marks.

Reads pinwell_bench's JSON output (--benchmark_format=json or
--benchmark_out=FILE) and writes a PNG:

    bench/plot.py bench.json docs/bench-marks.png

The x axis is logarithmic, so the empty window (0 marks) is drawn as a dashed
line across the plot rather than as a point.
"""
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

UNITS_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def series(report, family):
    """{N: wall-clock ns} for the rows family/N (medians where repeated)."""
    found = {}
    for bench in report["benchmarks"]:
        name = bench.get("run_name", bench["name"])
        if not name.startswith(family + "/") or bench.get("error_occurred"):
            continue
        if bench.get("run_type") == "aggregate" and bench.get("aggregate_name") != "median":
            continue
        n = int(name.split("/")[1])
        ns = bench["real_time"] * UNITS_NS[bench.get("time_unit", "ns")]
        if bench.get("run_type") == "aggregate" or n not in found:
            found[n] = ns
    return dict(sorted(found.items()))


def draw(axes, report, families, ylabel, logy):
    for family, label, style in families:
        points = series(report, family)
        if not points:
            continue
        counts = [n for n in points if n > 0]
        line, = axes.plot(counts, [points[n] / 1e3 for n in counts], style, label=label)
        if 0 in points:
            axes.axhline(points[0] / 1e3, color=line.get_color(), linestyle="--", linewidth=0.8,
                         label=f"{label}, no marks")
    axes.set_xscale("log")
    if logy:
        axes.set_yscale("log")
    axes.set_xlabel("marks on the window")
    axes.set_ylabel(ylabel)
    axes.grid(True, which="both", linewidth=0.3)
    axes.legend(fontsize="small")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: plot.py BENCH.json OUT.png")
    with open(sys.argv[1]) as stream:
        report = json.load(stream)
    figure, (repaint, hit) = plt.subplots(1, 2, figsize=(11, 4.2))
    draw(repaint, report, [("BM_Marks_Repaint", "full repaint, 599 x 547", "o-")], "µs per repaint", False)
    repaint.set_ylim(bottom=0)
    repaint.set_title("Repaint")
    draw(hit, report,
         [("BM_Marks_HitMiss", "hit test, free point (store)", "o-"),
          ("BM_Marks_HitCovered", "hit test, covered point (store)", "s-"),
          ("BM_Marks_HitLinear", "plain newest-first scan", "^:")],
         "µs per hit test", True)
    hit.set_title("Hit test")
    figure.suptitle("Pinwell: cost against the number of marks (wall clock, one core)")
    figure.tight_layout()
    figure.savefig(sys.argv[2], dpi=110)


if __name__ == "__main__":
    main()
