#!/usr/bin/env python3
"""Stored values of a field before and after its type changes, worked out with python: numbers
read from the start of a text, numbers written with a field's decimals, dates, times,
date-times and time spans written as texts. One case a line, tab-separated: old type, new type,
value kind, value, setting (decimals, the seconds flag, or the time-span units as four 0/1
digits for days, hours, minutes, seconds), old result kind of a TimeCalc field, expected."""
import random
import re

rng = random.Random(2908)


def row(*fields):
    print("\t".join(str(f) for f in fields))


def leading_number(text):
    m = re.match(r"\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?", text)
    return float(m.group(0)) if m else 0.0


def time_text(h, m, s, seconds):
    return "%d:%02d:%02d" % (h, m, s) if seconds else "%d:%02d" % (h, m)


def span_text(total, units):
    out = "-" if total < 0 else ""
    rest = abs(total)
    parts = []
    for i, (on, size) in enumerate(zip(units, (86400, 3600, 60, 1))):
        if on == "1":
            count, rest = divmod(rest, size)
            parts.append("%02d" % count if i > 0 else "%d" % count)
    return out + ":".join(parts)


for text in ("12.5abc", "abc", "-3", " 7x", "1e3z", "0.1", ".5", "+4.25kg", "1,000"):
    row("String", "Number", "text", text, 0, -1, repr(leading_number(text)))

for _ in range(40):
    x = rng.choice([rng.uniform(-1e5, 1e5), rng.randint(-500, 500) / 8, 2.675, 3.0, 0.125, -0.5])
    d = rng.randint(0, 4)
    old = rng.choice(["Number", "Calc"])
    row(old, rng.choice(["String", "Text"]), "real", repr(x), d, -1, "%.*f" % (d, x))

for _ in range(10):
    y, m, d = rng.randint(1, 9999), rng.randint(1, 12), rng.randint(1, 28)
    row("Date", "String", "date", "%d-%d-%d" % (y, m, d), 0, -1, "%d/%d/%d" % (y, m, d))
    row("TimeCalc", "Text", "date", "%d-%d-%d" % (y, m, d), 0, 8, "%d/%d/%d" % (y, m, d))

for _ in range(10):
    h, mi, s, sec = rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59), rng.randint(0, 1)
    row("Time", "Text", "time", "%d:%d:%d" % (h, mi, s), sec, -1, time_text(h, mi, s, sec))
    row("TimeCalc", "String", "time", "%d:%d:%d" % (h, mi, s), sec, 9, time_text(h, mi, s, sec))
    y, m, d = rng.randint(1900, 2100), rng.randint(1, 12), rng.randint(1, 28)
    row("DateTime", "String", "datetime", "%d-%d-%d %d:%d:%d" % (y, m, d, h, mi, s), sec, -1,
        "%d/%d/%d %s" % (y, m, d, time_text(h, mi, s, sec)))
    row("TimeCalc", "Text", "datetime", "%d-%d-%d %d:%d:%d" % (y, m, d, h, mi, s), sec, 10,
        "%d/%d/%d %s" % (y, m, d, time_text(h, mi, s, sec)))

for _ in range(20):
    total = rng.choice([rng.randint(-10**6, 10**6), rng.randint(-2**31, 2**31 - 1), -2**31, 0, 59, 86400])
    units = rng.choice(["1111", "0111", "0011", "0001", "1000", "1010", "0100"])
    old = rng.choice(["TimeSpan", "TimeCalc"])
    row(old, "String", "span", total, units, 15 if old == "TimeCalc" else -1, span_text(total, units))

# A TimeCalc field whose definition has no kind leaves empty texts.
row("TimeCalc", "String", "span", 60, "1111", -1, "")
