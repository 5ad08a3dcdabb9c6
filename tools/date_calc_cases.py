#!/usr/bin/env python3
"""Case tables for the date and time arithmetic of time-calculation fields, worked out with
python's datetime and calendar modules. One case a line, fields separated by tabs."""
import calendar
import datetime
import random

rng = random.Random(1212)
DAY = 86400


def row(*fields):
    print("\t".join(str(f) for f in fields))


def d2s(d):
    return "%d-%d-%d" % (d.year, d.month, d.day)


def t2s(seconds):
    return "%d:%d:%d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


def random_date():
    return datetime.date(rng.randint(1, 9998), rng.randint(1, 12), 1) + datetime.timedelta(days=rng.randint(0, 30))


seconds_pool = [0, 1, 3599, 3600, 86399, 86400, 86401, 7200, 10**6, 2**31 - 1, -1, -86400, -86401, -(2**31)]
for _ in range(400):
    d = random_date()
    s = rng.choice(seconds_pool + [rng.randint(-2**31, 2**31 - 1) for _ in range(3)])
    t = rng.randint(0, DAY - 1)
    base = datetime.datetime.combine(d, datetime.time()) + datetime.timedelta(seconds=t)
    # date + seconds: whole days, rest dropped (toward zero for the opposite operation)
    def date_plus(seconds):
        if seconds >= 0:
            return d + datetime.timedelta(days=seconds // DAY)
        return (datetime.datetime.combine(d, datetime.time()) + datetime.timedelta(seconds=seconds)).date()
    try:
        row("date+", d2s(d), s, d2s(date_plus(s)))
    except OverflowError:
        pass
    try:
        row("date-", d2s(d), s, d2s(date_plus(-s)))
    except OverflowError:
        pass
    row("time+", t2s(t), s, t2s((t + s) % DAY))
    row("time-", t2s(t), s, t2s((t - s) % DAY))
    for sign, name in ((1, "datetime+"), (-1, "datetime-")):
        try:
            moved = base + datetime.timedelta(seconds=sign * s)
            row(name, d2s(d), t2s(t), s, d2s(moved.date()), t2s(moved.hour * 3600 + moved.minute * 60 + moved.second))
        except OverflowError:
            pass

for _ in range(300):
    x = datetime.datetime.combine(random_date(), datetime.time()) + datetime.timedelta(seconds=rng.randint(0, DAY - 1))
    y = x + datetime.timedelta(seconds=rng.randint(-3 * 10**9, 3 * 10**9)) if rng.random() < 0.5 else \
        x + datetime.timedelta(seconds=rng.randint(-10**8, 10**8))
    if not datetime.MINYEAR <= y.year <= datetime.MAXYEAR:
        continue
    diff = int((x - y).total_seconds())
    fits = -2**31 <= diff < 2**31
    row("diff", d2s(x.date()), t2s(x.hour * 3600 + x.minute * 60 + x.second), d2s(y.date()),
        t2s(y.hour * 3600 + y.minute * 60 + y.second), diff if fits else "-")


def add_months(year, month, day, months):
    index = year * 12 + month - 1 + months
    year, month = divmod(index, 12)
    month += 1
    return year, month, min(day, calendar.monthrange(year, month)[1])


for _ in range(400):
    d = random_date()
    y, m, dd = rng.randint(0, 30), rng.randint(-2, 40), rng.randint(-2, 800)
    span = "%d,%d,%d" % (y, m, dd)
    year, month, day = add_months(d.year + y, d.month, d.day, max(m, 0))
    if year <= 9998:
        r = datetime.date(year, month, day) + datetime.timedelta(days=max(dd, 0))
        row("span+", d2s(d), span, d2s(r))
    if d.year >= y and d.year - y >= 2:
        year, month, day = add_months(d.year - y, d.month, d.day, -max(m, 0))
        if year >= 2:
            r = datetime.date(year, month, day) - datetime.timedelta(days=max(dd, 0))
            row("span-", d2s(d), span, d2s(r))

# Seconds across the ends of days, months, years and leap days, both ways.
ends = [datetime.date(*d) for d in ((2019, 12, 31), (2020, 1, 1), (2020, 1, 31), (2020, 2, 28), (2020, 2, 29),
                                    (2020, 3, 1), (2021, 2, 28), (2021, 3, 1), (1900, 2, 28), (2000, 2, 29),
                                    (2100, 2, 28), (9998, 12, 31))]
edge_seconds = [1, 59, 3600, 86399, 86400, 86401, 2 * DAY - 1, 366 * DAY, -1, -86399, -86400, -86401]
for d in ends:
    for t in (0, 1, DAY - 1, 12 * 3600):
        base = datetime.datetime.combine(d, datetime.time()) + datetime.timedelta(seconds=t)
        for s in edge_seconds:
            for sign, name in ((1, "datetime+"), (-1, "datetime-")):
                try:
                    moved = base + datetime.timedelta(seconds=sign * s)
                except OverflowError:
                    continue
                if moved.year > 9998:
                    continue
                row(name, d2s(d), t2s(t), s, d2s(moved.date()), t2s(moved.hour * 3600 + moved.minute * 60 + moved.second))

# Differences around the long's end (about 68 years): the last that fit, the first that do not.
for x, y in (((2038, 1, 19, 3, 14, 7), (1970, 1, 1)), ((1970, 1, 1), (2038, 1, 19, 3, 14, 8)),
             ((2040, 1, 1), (1970, 1, 1)), ((2000, 2, 29, 12), (1931, 12, 14)), ((9000, 1, 1), (1, 1, 2))):
    dx = datetime.datetime(*x)
    for shift in (-1, 0, 1):
        dy = datetime.datetime(*y) + datetime.timedelta(seconds=shift)
        diff = int((dx - dy).total_seconds())
        row("diff", d2s(dx.date()), t2s(dx.hour * 3600 + dx.minute * 60 + dx.second), d2s(dy.date()),
            t2s(dy.hour * 3600 + dy.minute * 60 + dy.second), diff if -2**31 <= diff < 2**31 else "-")

# Date spans that end on a shorter month, a leap day, or far away.
for d, span in (("2009-01-31", "0,1,0"), ("2008-01-31", "0,1,0"), ("2008-02-29", "1,0,0"), ("2008-02-29", "4,0,0"),
                ("2009-12-31", "0,2,0"), ("2010-08-31", "0,6,1"), ("2000-01-01", "0,2000,0"), ("2000-01-01", "0,0,2000000")):
    y0, m0, d0 = (int(p) for p in d.split("-"))
    yy, mm, dd = (int(p) for p in span.split(","))
    year, month, day = add_months(y0 + yy, m0, d0, mm)
    row("span+", "%d-%d-%d" % (y0, m0, d0), span, d2s(datetime.date(year, month, day) + datetime.timedelta(days=dd)))
for d, span in (("2008-03-31", "0,1,0"), ("2009-03-31", "0,1,0"), ("2008-02-29", "1,0,0"), ("2010-01-31", "0,11,0"),
                ("2010-03-01", "0,0,1"), ("9000-01-01", "0,24000,0"), ("9000-01-01", "0,0,3000000")):
    y0, m0, d0 = (int(p) for p in d.split("-"))
    yy, mm, dd = (int(p) for p in span.split(","))
    year, month, day = add_months(y0 - yy, m0, d0, -mm)
    row("span-", "%d-%d-%d" % (y0, m0, d0), span, d2s(datetime.date(year, month, day) - datetime.timedelta(days=dd)))
