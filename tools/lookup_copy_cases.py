#!/usr/bin/env python3
"""Expected texts of values copied into a text lookup field, one per input line (tab-separated):
  number VALUE DECIMALS          -> "%.*f"
  date Y M D                     -> "y/m/d" without padding
  time H M S SECONDS(0/1)        -> "h:mm" or "h:mm:ss"
  datetime Y M D H M S SECONDS   -> the date, a blank, the time
  span SECONDS UNITS(dhms subset)-> enabled units largest first, joined by ':'
Prints one line per input line: the input line, a tab, the expected text."""
import datetime
import sys


def time_text(h, m, s, sec):
    return f"{h}:{m:02d}:{s:02d}" if sec else f"{h}:{m:02d}"


def span_text(seconds, units):
    sign = "-" if seconds < 0 else ""
    rest = abs(seconds)
    parts = []
    for unit, size in (("d", 86400), ("h", 3600), ("m", 60), ("s", 1)):
        if unit in units:
            n, rest = divmod(rest, size)
            parts.append(str(n) if unit == "d" else f"{n:02d}")
    return sign + ":".join(parts)


for line in sys.stdin:
    line = line.rstrip("\n")
    f = line.split("\t")
    kind = f[0]
    if kind == "number":
        out = "%.*f" % (int(f[2]), float(f[1]))
    elif kind == "date":
        d = datetime.date(int(f[1]), int(f[2]), int(f[3]))
        out = f"{d.year}/{d.month}/{d.day}"
    elif kind == "time":
        out = time_text(int(f[1]), int(f[2]), int(f[3]), f[4] == "1")
    elif kind == "datetime":
        dt = datetime.datetime(*map(int, f[1:7]))
        out = f"{dt.year}/{dt.month}/{dt.day} " + time_text(dt.hour, dt.minute, dt.second, f[7] == "1")
    elif kind == "span":
        out = span_text(int(f[1]), f[2])
    else:
        raise SystemExit("unknown kind " + kind)
    print(line + "\t" + out)
