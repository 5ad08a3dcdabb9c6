#!/usr/bin/env python3
"""Case tables for the field value codec, worked out independently with python's own number
formatting, datetime and time modules. One case a line, fields separated by tabs:
the function, its inputs, then the expected answer. The codec's tests compare row by row."""
import calendar
import datetime
import random
import sys
import time

rng = random.Random(20261212)
out = sys.stdout


def row(*fields):
    out.write("\t".join(str(f) for f in fields) + "\n")


# ---- ParseNumberText: accepted or refused, and the value (repr of the float, read back exactly)
def accepts(text, max_decimals):
    body = text[1:] if text.startswith("-") else text
    if not body:
        return False
    if text.startswith("-") and not (body[0] in "123456789" or body.startswith("0.")):
        return False
    if any(c not in "0123456789." for c in body) or body.count(".") > 1:
        return False
    int_part, _, dec_part = body.partition(".")
    if "." in body:
        if max_decimals < 1 or not dec_part or len(dec_part) > max_decimals:
            return False
    if len(int_part) > 1 and int_part[0] == "0":
        return False
    digits = len(int_part) + len(dec_part)
    if int_part == "0":
        digits -= 1
    return digits <= 15


def number_texts():
    fixed = ["0", "-0", "00", "007", "1.", ".5", "-.5", "-0.25", "0.25", "1.234", "1.0", "12",
             "-1", "+1", "1 ", " 1", "1,000", "1e5", "0.", ".", "-", "", "0x10", "inf", "nan",
             "123456789012345", "1234567890123456", "12345678901234.5", "1234567890123.45",
             "0.12345678901234", "0.123456789012345", "-999999999999999", "10.5.1", "1..2"]
    for t in fixed:
        yield t
    for _ in range(600):
        n_int = rng.randint(0, 16)
        n_dec = rng.choice([None, 0, 1, 2, 3, 5, 10, 11])
        t = "".join(rng.choice("0123456789") for _ in range(n_int))
        if n_dec is not None:
            t += "." + "".join(rng.choice("0123456789") for _ in range(n_dec))
        if rng.random() < 0.3:
            t = "-" + t
        yield t


for t in number_texts():
    for d in range(0, 11):
        ok = accepts(t, d)
        row("number", d, t, 1 if ok else 0, repr(float(t)) if ok else "-")

# ---- RoundToDecimals in both modes
def round_normal(x, d):
    return float("%.*f" % (d, x))


def round_down(x, d):
    t = "%.11f" % x
    point = t.index(".")
    keep = point if d == 0 else point + 1 + d
    return float(t[:keep])


samples = [2.675, -1.239, 0.5, 1.5, 2.5, -0.5, 1e15, -1e15, 123.456789, 0.0, -0.0, 1.005, 9.995]
samples += [rng.uniform(-1e6, 1e6) for _ in range(200)] + [rng.uniform(-10, 10) for _ in range(200)]
for x in samples:
    for d in range(0, 11):
        row("round", d, repr(x), 0, repr(round_normal(x, d)))
        row("round", d, repr(x), 1, repr(round_down(x, d)))

# ---- Thousands separators: python's ',' grouping of the integer part
def separated(text):
    sign = "-" if text.startswith("-") else ""
    body = text[len(sign):]
    int_part, point, dec_part = body.partition(".")
    return sign + format(int(int_part), ",") + point + dec_part


for t in ["-1234567.891", "123", "-123", "1234", "0", "1000000", "-1000.5", "999.999"]:
    row("separators", t, separated(t))
for _ in range(200):
    n = rng.randint(-2**31, 2**31 - 1)
    row("integer", n, format(n, ","))
    t = str(rng.randint(-10**12, 10**12)) + (("." + str(rng.randint(0, 999))) if rng.random() < 0.5 else "")
    row("separators", t, separated(t))
row("integer", -2**31, format(-2**31, ","))

# ---- Dates: validity and text
def date_ok(y, m, d):
    try:
        datetime.date(y, m, d)
        return True
    except ValueError:
        return False


for _ in range(400):
    y = rng.choice([rng.randint(1, 9999), 1900, 2000, 2024, 2023, 2100])
    m = rng.randint(0, 13)
    d = rng.randint(0, 32)
    ok = date_ok(y, m, d)
    row("date", "%d/%d/%d" % (y, m, d), 1 if ok else 0, "%d/%d/%d" % (y, m, d) if ok else "-")
for y in (1900, 2000, 2023, 2024, 2100):
    for d in (28, 29, 30):
        ok = date_ok(y, 2, d)
        row("date", "%d/2/%d" % (y, d), 1 if ok else 0, "%d/2/%d" % (y, d) if ok else "-")

# ---- Times: validity and text, with and without seconds
for _ in range(300):
    h, mi, s = rng.randint(0, 25), rng.randint(0, 61), rng.randint(0, 61)
    with_seconds = rng.random() < 0.5
    text = "%d:%d:%d" % (h, mi, s) if with_seconds else "%d:%d" % (h, mi)
    ok = h < 24 and mi < 60 and (not with_seconds or s < 60)
    if ok:
        t = datetime.time(h, mi, s if with_seconds else 0)
        expected = t.strftime("%H:%M:%S" if with_seconds else "%H:%M").lstrip("0")
        if expected.startswith(":"):
            expected = "0" + expected
    else:
        expected = "-"
    row("time", text, 1 if ok else 0, 1 if with_seconds else 0, expected)

# ---- Date-times
for _ in range(200):
    y, m, d = rng.randint(1970, 2037), rng.randint(1, 12), rng.randint(1, 31)
    h, mi, s = rng.randint(0, 24), rng.randint(0, 59), rng.randint(0, 59)
    with_seconds = rng.random() < 0.5
    text = "%d/%d/%d %d:%02d" % (y, m, d, h, mi) + (":%02d" % s if with_seconds else "")
    ok = date_ok(y, m, d) and h < 24
    row("datetime", text, 1 if ok else 0, 1 if with_seconds else 0, text if ok else "-")

# ---- Time spans: every unit mask, negative values too
def span_text(seconds, mask):
    units = [(mask & 8, 86400), (mask & 4, 3600), (mask & 2, 60), (mask & 1, 1)]
    sign = "-" if seconds < 0 else ""
    rest = abs(seconds)
    parts = []
    first = True
    for on, size in units:
        if not on:
            continue
        count, rest = divmod(rest, size)
        parts.append(("%d" if size == 86400 else "%02d") % count)
        first = False
    return sign + ":".join(parts)


values = [0, 1, 59, 60, 61, 3599, 3600, 86399, 86400, 93784, -93784, 2**31 - 1, -2**31, -1]
values += [rng.randint(-2**31, 2**31 - 1) for _ in range(60)]
for v in values:
    for mask in range(16):
        row("span", v, mask, span_text(v, mask))

# ---- Timestamps of local dates and times, 1970-2037, in the zone the test sets
for _ in range(300):
    y, m = rng.randint(1970, 2037), rng.randint(1, 12)
    d = rng.randint(1, calendar.monthrange(y, m)[1])
    h, mi, s = rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59)
    moment = int(time.mktime((y, m, d, h, mi, s, 0, 0, -1)))
    midnight = int(time.mktime((y, m, d, 0, 0, 0, 0, 0, -1)))
    if y == 2037 and m == 12 and d == 31 and moment > 2**31 - 1:
        continue
    row("stamp", y, m, d, h, mi, s, moment, midnight)
