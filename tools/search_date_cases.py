#!/usr/bin/env python3
"""Case tables for the date ranges of searches, worked out with python's datetime and calendar
modules, one step at a time: for every request date of 2023-2025, the range of each relative-date
word, and dates moved by day spans. One case a line, fields separated by tabs:
  range <today> <word> <first> <last>
  span <today> <count> <unit> <result>"""
import calendar
import datetime

ONE = datetime.timedelta(days=1)
WORDS = ["Today", "Yesterday", "Tomorrow", "ThisWeek", "LastWeek", "NextWeek", "ThisMonth",
         "LastMonth", "NextMonth", "ThisYear", "LastYear", "NextYear"]


def d2s(d):
    return "%d-%d-%d" % (d.year, d.month, d.day)


def month_range(year, month):
    return datetime.date(year, month, 1), datetime.date(year, month, calendar.monthrange(year, month)[1])


def ranges(today):
    # Weeks from Sunday: python counts Monday as 0.
    sunday = today - datetime.timedelta(days=(today.weekday() + 1) % 7)
    prev_month = (today.year - 1, 12) if today.month == 1 else (today.year, today.month - 1)
    next_month = (today.year + 1, 1) if today.month == 12 else (today.year, today.month + 1)
    return {
        "Today": (today, today),
        "Yesterday": (today - ONE, today - ONE),
        "Tomorrow": (today + ONE, today + ONE),
        "ThisWeek": (sunday, sunday + 6 * ONE),
        "LastWeek": (sunday - 7 * ONE, sunday - ONE),
        "NextWeek": (sunday + 7 * ONE, sunday + 13 * ONE),
        "ThisMonth": month_range(today.year, today.month),
        "LastMonth": month_range(*prev_month),
        "NextMonth": month_range(*next_month),
        "ThisYear": (datetime.date(today.year, 1, 1), datetime.date(today.year, 12, 31)),
        "LastYear": (datetime.date(today.year - 1, 1, 1), datetime.date(today.year - 1, 12, 31)),
        "NextYear": (datetime.date(today.year + 1, 1, 1), datetime.date(today.year + 1, 12, 31)),
    }


def moved(today, count, unit):
    """Step by step: days roll over; month and year steps keep the start's day unclamped, and
    the day is cut to the final month's length only at the end."""
    if count <= 0:
        return today
    if unit in ("DA", "DB"):
        d = today
        for _ in range(count):
            d = d + ONE if unit == "DA" else d - ONE
        return d
    year, month, day = today.year, today.month, today.day
    for _ in range(count):
        if unit == "MA":
            year, month = (year + 1, 1) if month == 12 else (year, month + 1)
        elif unit == "MB":
            year, month = (year - 1, 12) if month == 1 else (year, month - 1)
        elif unit == "YA":
            year += 1
        else:
            year -= 1
    return datetime.date(year, month, min(day, calendar.monthrange(year, month)[1]))


COUNTS = {"DA": [1, 2, 31, 366, 1000], "DB": [1, 2, 31, 366, 1000], "MA": [1, 2, 11, 13, 49],
          "MB": [1, 2, 11, 13, 49], "YA": [1, 3, 4, 100], "YB": [1, 3, 4, 100]}

day = datetime.date(2023, 1, 1)
while day.year <= 2025:
    for word, (first, last) in ranges(day).items():
        print("\t".join(["range", d2s(day), word, d2s(first), d2s(last)]))
    for unit, counts in COUNTS.items():
        for count in counts + [0, -1]:
            print("\t".join(["span", d2s(day), str(count), unit, d2s(moved(day, count, unit))]))
    day += ONE
