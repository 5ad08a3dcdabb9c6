#!/usr/bin/env python3
"""Generated Date header texts and what python3's email.utils reads from them, one row a line:

  date   text, seconds since 1970 UTC (email.utils.mktime_tz of email.utils.parsedate_tz)
  from   text, display name, address (email.utils.parseaddr)

Dates take every shape the header has in practice: weekday or none, a two-digit year where it
names 1970-2038, seconds or none, month names in any case, numeric zones and the zone names both
readers know. They run from 1970 to the end of 2038, past what a 32-bit timestamp holds. A
text without a zone is read as UTC (email.utils would take local time).
"""
import datetime
import os
import random
import sys
import time
from email.utils import mktime_tz, parseaddr, parsedate_tz

DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
# The names email.utils knows (UTC and Z it reads as UTC, as an unknown name is read here).
NAMES = ["UT", "UTC", "GMT", "Z", "AST", "ADT", "EST", "EDT", "CST", "CDT", "MST", "MDT", "PST", "PDT"]


def date_text(rng):
    start = datetime.datetime(1970, 1, 2)
    end = datetime.datetime(2038, 12, 31)
    when = start + datetime.timedelta(seconds=rng.randrange(int((end - start).total_seconds())))
    year = when.year
    if rng.random() < 0.25:
        year_text = "%02d" % (year % 100)
    else:
        year_text = "%d" % year
    month = MONTHS[when.month - 1]
    month = rng.choice([month, month.lower(), month.upper()])
    day = rng.choice(["%d" % when.day, "%02d" % when.day])
    clock = "%02d:%02d" % (when.hour, when.minute)
    if rng.random() < 0.7:
        clock += ":%02d" % when.second
    text = "%s %s %s %s" % (day, month, year_text, clock)
    if rng.random() < 0.6:
        text = DAYS[when.weekday()] + ", " + text
    kind = rng.random()
    if kind < 0.5:
        minutes = rng.randrange(-12 * 60, 14 * 60 + 1, 15)
        text += " %s%02d%02d" % ("-" if minutes < 0 else "+", abs(minutes) // 60, abs(minutes) % 60)
    elif kind < 0.9:
        text += " " + rng.choice(NAMES)
    return text


def main():
    # A text without a zone is UTC here; email.utils takes it as local time.
    os.environ["TZ"] = "UTC"
    time.tzset()
    rng = random.Random(20261208)
    for _ in range(3000):
        text = date_text(rng)
        parsed = parsedate_tz(text)
        print("date\t%s\t%s" % (text, mktime_tz(parsed) if parsed else "None"))
    for line in sys.stdin:
        text = line.rstrip("\n")
        name, address = parseaddr(text)
        print("from\t%s\t%s\t%s" % (text, name, address))


main()
