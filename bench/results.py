#!/usr/bin/env python3
"""The summary table of `make bench`, from the result lines the benchmarks print.

A result line is tab-separated:
  BENCH-RESULT  workload  ours  reference  unit  goal  ours-peak-KB  reference-peak-KB  peak-limit-MB
unit "ms" (a time: lower is better) or "req/s" (a rate: higher is better); goal "<=N" or ">=N"
on the ratio ours/reference, or "-"; the peaks in KB or "-"; the limit in MB, 0 for none.
The C++ benchmarks print them from their shared main (bench/result_lines.cc), the shell
benchmarks through line() below.

  python3 bench/results.py LOG...   prints the table of every result line in the logs
"""
import sys

TAG = "BENCH-RESULT"


def line(workload, ours, reference, unit, goal="-", ours_peak_kb="-", reference_peak_kb="-", peak_limit_mb=0):
    """One result line, as the summary reads it."""
    fields = [TAG, workload, f"{ours:.4f}", f"{reference:.4f}", unit, goal, str(ours_peak_kb),
              str(reference_peak_kb), f"{peak_limit_mb:g}"]
    return "\t".join(fields)


def parse(text):
    rows = []
    for raw in text.splitlines():
        start = raw.find(TAG)
        fields = raw[start:].rstrip("\n").split("\t") if start >= 0 else [""]
        if fields[0] != TAG or len(fields) != 9:
            continue
        _, workload, ours, reference, unit, goal, ours_peak, reference_peak, limit = fields
        rows.append({"workload": workload, "ours": float(ours), "reference": float(reference), "unit": unit,
                     "goal": goal, "ours_peak": ours_peak, "reference_peak": reference_peak, "limit": float(limit)})
    return rows


def verdict(ratio, goal):
    if goal == "-" or ratio is None:
        return "-"
    bound = float(goal[2:])
    met = ratio <= bound if goal.startswith("<=") else ratio >= bound
    return "met" if met else "MISSED"


def mb(kb):
    return "-" if kb == "-" else f"{int(kb) / 1024:.1f}"


def table(rows):
    head = ("workload", "ours", "reference", "ratio", "target", "", "peak MB ours / ref", "< limit")
    body = []
    for r in rows:
        ratio = r["ours"] / r["reference"] if r["reference"] > 0 else None
        peak = f"{mb(r['ours_peak'])} / {mb(r['reference_peak'])}"
        if r["limit"] <= 0 or r["ours_peak"] == "-":
            under = "-"
        else:
            under = f"{r['limit']:g}: " + ("met" if int(r["ours_peak"]) < r["limit"] * 1024 else "MISSED")
        body.append((r["workload"], f"{r['ours']:.2f} {r['unit']}", f"{r['reference']:.2f} {r['unit']}",
                     "-" if ratio is None else f"{ratio:.2f}x", r["goal"], verdict(ratio, r["goal"]), peak, under))
    widths = [max(len(row[i]) for row in [head] + body) for i in range(len(head))]
    out = []
    for n, row in enumerate([head] + body):
        out.append("  ".join(cell.ljust(widths[i]) if i == 0 else cell.rjust(widths[i])
                             for i, cell in enumerate(row)).rstrip())
        if n == 0:
            out.append("  ".join("-" * w for w in widths))
    return "\n".join(out)


def main(paths):
    rows = []
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as f:
            rows += parse(f.read())
    print("== summary: ours against the reference in the same run (ratio = ours / reference)")
    print(table(rows) if rows else "no result lines")


if __name__ == "__main__":
    main(sys.argv[1:])
