#!/usr/bin/env python3
"""What depends on the request's time, through the pages, while the test moves the clock.

Usage: request_clock_http.py BASE_URL PROGRAM_DIR

The server runs the test build of `db` whose clock is the system clock plus the seconds of the
file PROGRAM_DIR/clock-shift, read at each reading. The clock moves ahead between requests,
after the server has answered many, so that a server that took its time once (a warm parent
that hands its start to every child) shows: records' creation and change times, the "now"
default of a date-time field, an edit lock that runs out, a login refusal that ends and a session
that outlives its day.
Prints "ok" and exits 0, or prints each failure and exits 1.
"""
import datetime
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from account_pages_http import logged_in, logs_in  # noqa: E402
from error_pages_http import field_id  # noqa: E402
from field_pages_http import (Visitor, add_field, add_record, create_library, expect, form_fields,  # noqa: E402
                              install, verdict)
from page_setups_http import field_ids, open_to_everybody  # noqa: E402

MINUTE = 60
HOUR = 3600
DAY = 24 * HOUR


def main():
    base, program_dir = sys.argv[1:3]
    shift_file = os.path.join(program_dir, "clock-shift")
    shift = [0]

    def move(seconds):
        shift[0] += seconds
        with open(shift_file, "w") as f:
            f.write(str(shift[0]))

    def now():
        return datetime.datetime.now() + datetime.timedelta(seconds=shift[0])

    def within(shown, what, earliest, latest):
        """shown: the digits of a moment as a page writes it (year first, seconds when given), to
        fall between two readings of the clock (a second's rounding either side; the minute's, when
        it has no seconds)."""
        parts = [int(p) for p in re.findall(r"\d+", shown or "")]
        if len(parts) < 5:
            expect(False, "%s: no moment in %r" % (what, shown))
            return
        moment = datetime.datetime(*parts[:6])
        second = datetime.timedelta(seconds=1)
        if len(parts) == 5:
            earliest = earliest.replace(second=0)
        expect(earliest.replace(microsecond=0) - second <= moment <= latest + second,
               "%s is %s, the clock said %s to %s" % (what, moment, earliest.replace(microsecond=0),
                                                      latest.replace(microsecond=0)))

    install(base, [("taro", "taro-pw"), ("jiro", "jiro-pw")])
    owner = Visitor(base)
    owner.login("taro", "taro-pw")
    did = create_library(owner, "clock", [("title", "String")])
    moment = field_id(add_field(owner, did, {"Type": "DateTime", "Name": "when", "Text": "1", "Current": "1",
                                             "Second": "1"}))
    open_to_everybody(owner, did)
    title = str(field_ids(owner, did)["title"])

    def times(rid):
        """(created, changed) of the record as the CSV download writes them."""
        text = owner.get("page=DBExportCSV&ct=1&Step=file&DID=%d&RNumber=1&CTime=1&MTime=1" % did)["text"]
        for line in text.split("\r\n"):
            cells = [c.strip('"') for c in line.split(",")]
            if cells and cells[0] == str(rid):
                return cells[1], cells[2]
        expect(False, "record %s is not in the download: %r" % (rid, text[:300]))
        return None, None

    # Records made and changed hours and days after the server started carry the moment of
    # their own request, and a new record's form offers the moment it is shown.
    rid = None
    for step in (5 * HOUR, 12 * HOUR):
        move(step)
        before = now()
        shown = dict(form_fields(owner.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform"))
        within(shown.get("Text%d" % moment), "the now default %d s on" % shift[0], before, now())
        before = now()
        made, _ = add_record(owner, did, {title: "made at +%d" % shift[0]})
        after = now()
        expect(made is not None, "no record made at +%d" % shift[0])
        created, changed = times(made)
        within(created, "the creation time at +%d" % shift[0], before, after)
        within(changed, "the change time at +%d" % shift[0], before, after)
        if rid is None:
            rid, first_created = made, created
    if rid is not None:
        opened = owner.open(form_fields(owner.get("page=DBRecordEdit&DID=%d&RID=%d" % (did, rid))["text"],
                                        "tv_openform"))
        form = dict(form_fields(opened["text"], "tv_recordform"))
        form[title] = "changed later"
        before = now()
        owner.post(form)
        after = now()
        created, changed = times(rid)
        expect(created == first_created, "the first record's creation time moved from %r to %r at its change"
               % (first_created, created))
        within(changed, "the first record's change time", before, after)

    # An edit lock holds another user out for its period (300 s), then lets him in.
    if rid is not None:
        record = "page=DBRecordEdit&DID=%d&RID=%d" % (did, rid)
        jiro = Visitor(base)
        jiro.login("jiro", "jiro-pw")
        owner.post(form_fields(owner.get(record)["text"], "tv_openform"))
        move(1 * MINUTE)
        expect('id="tv_locked"' in jiro.get(record)["text"], "taro's edit lock does not hold jiro out a minute on")
        move(5 * MINUTE)
        expect('id="tv_locked"' not in jiro.get(record)["text"], "taro's edit lock still holds six minutes on")

    # Five wrong passwords refuse the account's logins, the right one too, for ten minutes.
    def login(account, password):
        visitor = Visitor(base)
        found = re.search(r'name="CSRFTicket" value="([^"]*)"', visitor.get("page=DBLogin")["text"])
        answer = visitor.post({"page": "DBIndex", "_System": "Login", "_Login": "1", "_Account": account,
                               "Password": password, "CSRFTicket": found.group(1) if found else ""})
        return answer, visitor

    for n in range(5):
        login("jiro", "guess-%d" % n)
    answer, _ = login("jiro", "jiro-pw")
    expect(answer["error"] == "10118", "five wrong passwords do not refuse the right one: %r" % answer["error"])
    move(11 * MINUTE)
    answer, visitor = login("jiro", "jiro-pw")
    expect(answer["error"] == "" and logged_in(visitor.get("page=DBIndex")["text"]),
           "the refusal still holds eleven minutes on: %r" % answer["error"])

    # A session lives a day (86400 s) from the request that last used it: a minute short of that
    # it still carries the login, a minute past it the visitor is a guest offered the login.
    for step, alive in ((DAY - MINUTE, True), (DAY + MINUTE, False)):
        visitor = logs_in(base, "taro", "taro-pw")
        expect(visitor is not None, "taro cannot log in at +%d" % shift[0])
        if visitor is None:
            continue
        move(step)
        text = visitor.get("page=DBIndex")["text"]
        expect(logged_in(text) == alive and ('id="tv_hlogin"' in text) != alive,
               "a session unused for %d s is %s" % (step, "gone" if alive else "still logged in"))

    return verdict()


if __name__ == "__main__":
    sys.exit(main())
