#!/usr/bin/env python3
"""Prints Pinwell's benchmark ratios against their targets, PASS or FAIL each.

Reads the JSON that pinwell_bench writes (--benchmark_format=json or
--benchmark_out=FILE) from the file named or from standard input:

    taskset -c 0 build/bench/pinwell_bench --benchmark_format=json > bench.json
    bench/ratios.py bench.json

Times are wall-clock (real_time): the exchange rows spend part of their time
in the server thread and the kernel. With --benchmark_repetitions the median
is used, and the noise column gives each of the two rows' spread across the
repetitions (largest minus smallest, over the median). Exits 1 when a row
fails or is missing.
"""
import json
import statistics
import sys

UNITS_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

# (measured row, baseline row, most the ratio may be)
TIME_TARGETS = [
    ("BM_Exchange_Link", "BM_Exchange_Raw", 1.2),
    ("BM_Cycle_Press", "BM_Exchange_Raw", 1.6),
    ("BM_Cycle_PressRepaint/0", "BM_Exchange_Raw", 4.0),
    ("BM_Cycle_PressRepaint/10000000", "BM_Cycle_PressRepaint/0", 1.2),
    ("BM_Readout_Move/1000000", "BM_Readout_Move/0", 1.2),
    ("BM_FloatToStr", "BM_ToChars17", 2.0),
    ("BM_StrToFloat", "BM_Strtold", 2.0),
    ("BM_Marks_Add/1000000", "BM_Marks_Add/0", 2.0),
    ("BM_Marks_Repaint/1000000", "BM_Marks_Repaint/0", 1.5),
    ("BM_Marks_Add/10000000", "BM_Marks_Add/0", 2.0),
    ("BM_Marks_Repaint/10000000", "BM_Marks_Repaint/0", 1.5),
    ("BM_Marks_HitMiss/10000000", "BM_Marks_HitLinear/10000000", 0.01),
    ("BM_Marks_HitMiss/1000000", "BM_Marks_HitLinear/1000000", 0.01),
]

# (row, counter, most it may be): the store's bytes per mark at a million
# marks (at small counts the store's fixed part dominates the figure).
COUNTER_TARGETS = [
    ("BM_Marks_Add/1000000", "bytes_per_mark", 64.0),
    ("BM_Marks_Repaint/1000000", "bytes_per_mark", 64.0),
    ("BM_Marks_Add/10000000", "bytes_per_mark", 64.0),
]


def load_rows(stream):
    """Name -> list of result dicts; errors kept so they can fail their row."""
    report = json.load(stream)
    rows, medians = {}, {}
    for bench in report.get("benchmarks", []):
        if bench.get("run_type") == "aggregate":
            if bench.get("aggregate_name") == "median":
                medians[bench["run_name"]] = bench
            continue
        rows.setdefault(bench.get("run_name", bench["name"]), []).append(bench)
    return rows, medians, report.get("context", {})


def pick(rows, medians, name):
    if name in medians:
        return medians[name]
    runs = rows.get(name)
    if not runs:
        return None
    if len(runs) == 1:
        return runs[0]
    ordered = sorted(runs, key=lambda r: r.get("real_time", 0) * UNITS_NS.get(r.get("time_unit", "ns"), 1.0))
    return ordered[len(ordered) // 2]


def nanoseconds(row):
    return row["real_time"] * UNITS_NS[row.get("time_unit", "ns")]


def spread(rows, name):
    """(max - min) / median of a row's repetitions, or None for a single run."""
    times = sorted(nanoseconds(r) for r in rows.get(name, []) if not failed(r))
    if len(times) < 2:
        return None
    return (times[-1] - times[0]) / times[len(times) // 2]


def noise(rows, measured, baseline):
    spreads = [spread(rows, name) for name in (measured, baseline)]
    if None in spreads:
        return "-"
    return " / ".join(f"{100 * s:.0f}%" for s in spreads)


def failed(row):
    return row is None or row.get("error_occurred", False)


def main():
    stream = open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin
    rows, medians, context = load_rows(stream)
    lines = []
    all_pass = True

    for measured, baseline, limit in TIME_TARGETS:
        m, b = pick(rows, medians, measured), pick(rows, medians, baseline)
        if failed(m) or failed(b):
            lines.append((measured, baseline, "-", "-", "-", "-", f"<= {limit:g}",
                          "FAIL (missing or error)"))
            all_pass = False
            continue
        ratio = nanoseconds(m) / nanoseconds(b)
        verdict = "PASS" if ratio <= limit else "FAIL"
        all_pass &= verdict == "PASS"
        lines.append((measured, baseline, f"{nanoseconds(m):.1f}", f"{nanoseconds(b):.1f}",
                      f"{ratio:.4g}", noise(rows, measured, baseline), f"<= {limit:g}", verdict))

    for name, counter, limit in COUNTER_TARGETS:
        row = pick(rows, medians, name)
        if failed(row) or counter not in row:
            lines.append((name, counter, "-", "", "-", "", f"<= {limit:g}", "FAIL (missing or error)"))
            all_pass = False
            continue
        value = row[counter]
        verdict = "PASS" if value <= limit else "FAIL"
        all_pass &= verdict == "PASS"
        lines.append((name, counter, f"{value:.1f}", "", f"{value:.1f}", "", f"<= {limit:g}", verdict))

    header = ("measured", "baseline", "ns", "baseline ns", "ratio", "noise", "target", "result")
    widths = [max(len(str(line[i])) for line in [header] + lines) for i in range(len(header))]
    print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for line in lines:
        print("| " + " | ".join(str(c).ljust(w) for c, w in zip(line, widths)) + " |")
    if context:
        print(f"\n{context.get('date', '')}, {context.get('num_cpus', '?')} CPUs at "
              f"{context.get('mhz_per_cpu', '?')} MHz, load average "
              f"{', '.join(f'{x:.2f}' for x in context.get('load_avg', []))}")
    print("all targets met" if all_pass else "SOME TARGETS FAILED")
    return 0 if all_pass else 1


if __name__ == "__main__":
    sys.exit(main())
