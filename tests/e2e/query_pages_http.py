"""Stored queries through the pages, over HTTP, from a fresh installation: a user makes a library
with Number, Date, Time, TimeSpan and Select fields and adds records through the forms, saves a
two-group query with a relative date, a time and a span, reopens it unchanged, edits it, and runs
it from the record list, which must show exactly the records python3 selects, in the list's
order; a second user who may read the library but not use the query is refused with 13741.

    query_pages_http.py BASE_URL OWNER OWNER_PASSWORD OTHER OTHER_PASSWORD

Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import datetime
import os
import random
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from field_pages_http import (Visitor, add_field, add_record, code_of, create_library, expect, failures,  # noqa: E402
                              field_rows, form_fields, install, number_in, settings_shown)

RECORDS = 45
# The query's conditions: group 1 (AND) a day no more than DAYS days before today and a time of
# day up to noon; group 2 (OR) a span of at least a day and two hours, or a number of at least
# LEAST.
DAYS = 30
NOON = datetime.time(12, 0)
SPAN = 86400 + 2 * 3600


def selected(record, least):
    today = datetime.date.today()
    return (record["date"] >= today - datetime.timedelta(days=DAYS) and record["time"] <= NOON and
            (record["span"] >= SPAN or record["number"] >= least))


def user_ids(admin):
    text = admin.get("page=DBAdminUsers")["text"]
    return {account: int(uid) for uid, account in
            re.findall(r'<td class="tv-uid">(\d+)</td><td class="tv-username">[^<]*</td><td class="tv-account">([^<]*)</td>',
                       text)}


def listed(visitor, did, qid):
    """The record numbers the list shows for the query, page after page; None when refused."""
    numbers, query = [], "page=DBView&DID=%d&QID=%s" % (did, qid)
    for _ in range(20):
        answer = visitor.get(query)
        if code_of(answer) or answer["status"] != 200:
            return code_of(answer) or "status %d" % answer["status"]
        numbers += [int(n) for n in re.findall(r'<td class="tv-rnumber"><a [^>]*>(\d+)</a>', answer["text"])]
        following = re.search(r'<a id="tv_next" href="[^"?]*\?([^"]*)"', answer["text"])
        if not following:
            return numbers
        query = following.group(1).replace("&amp;", "&")
    return numbers


def shown_form(visitor, did, qid=None):
    query = "page=DBQueryEdit&DID=%d" % did + ("&QID=%d" % qid if qid else "")
    answer = visitor.get(query)
    expect(not code_of(answer), "the query form is refused: %r" % code_of(answer))
    return form_fields(answer["text"], "tv_queryform")


def with_values(fields, values, op):
    out = [[name, values.get(name, value)] for name, value in fields]
    return out + [["op", op]]


def many_conditions(owner, did, fid, records, everything):
    """A query with more conditions than the form's first rows (as a form posted with its names, an
    earlier edit or an import leaves it): the form shows every condition and empty rows after
    them, saving it unchanged keeps them all, and asking for every row shown draws more."""
    # Group 1 (OR): six numbers no record has, then 5; group 2 (AND): five conditions every
    # record meets, then the kind.
    kind = "\u7532"
    rows = {"Name": "\u591a\u3044\u6761\u4ef6", "OR": "1", "CC": "7", "OR2": "0", "CC2": "6"}
    for i, n in enumerate([1001, 1002, 1003, 1004, 1005, 1006, 5]):
        rows.update({"FID%d" % i: str(fid["Number"]), "Expr%d" % i: "EQ", "Text%d" % i: str(n)})
    for i in range(5):
        rows.update({"FID2_%d" % i: str(fid["Number"]), "Expr2_%d" % i: "NE", "Text2_%d" % i: str(2000 + i)})
    rows.update({"FID2_5": str(fid["Select"]), "Expr2_5": "EQ", "Text2_5": kind})
    # A condition stored to compare with the user viewing the list (it counts on user columns only)
    # keeps that through the form.
    rows["Login2_0"] = "1"
    fields = shown_form(owner, did)
    sent = dict(fields)
    answer = owner.post(with_values(fields, rows, "save") + [[k, v] for k, v in rows.items() if k not in sent])
    qid = number_in(answer["location"], "saved")
    if qid is None:
        raise SystemExit("the query of many conditions was not saved: %r" % (code_of(answer) or answer["text"][:300]))

    def check(numbers, what):
        want = [rid for rid in everything if records[rid]["number"] in numbers and records[rid]["kind"] == kind]
        expect(0 < len(want) < len(records), "%s: the data selects %d records" % (what, len(want)))
        got = listed(owner, did, qid)
        expect(got == want, "%s: the list shows %r, python3 selects %r" % (what, got, want))

    check({5}, "many conditions saved")
    reopened = shown_form(owner, did, qid)
    shown = dict(reopened)
    for name, value in rows.items():
        expect(shown.get(name) == value, "many conditions reopened: %s shows %r, saved %r" % (name, shown.get(name), value))
    for name in ("FID7", "Text8", "FID2_6", "Text2_7"):
        expect(name in shown and shown.get(name.replace("FID", "Text")) == "", "no empty row %s after the conditions" % name)
    answer = owner.post(with_values(reopened, {}, "save"))
    expect(number_in(answer["location"], "saved") == qid, "the unchanged form was refused: %r" % code_of(answer))
    again = shown_form(owner, did, qid)
    expect(settings_shown(again) == settings_shown(reopened), "saving the form unchanged changed the query: %r" %
           [pair for pair in zip(settings_shown(again), settings_shown(reopened)) if pair[0] != pair[1]])
    check({5}, "many conditions saved unchanged")
    # Every row shown asked for and one more filled in: drawn again, the form keeps it (and the
    # stored comparison with the viewing user) and has empty rows after it.
    answer = owner.post(with_values(again, {"CC": "9", "FID7": str(fid["Number"]), "Expr7": "EQ", "Text7": "51"},
                                    "redraw"))
    expect("DR=1" in answer["location"], "the form was not drawn again: %r" % code_of(answer))
    redrawn = form_fields(owner.get(answer["location"].split("?", 1)[-1])["text"], "tv_queryform")
    shown = dict(redrawn)
    expect(shown.get("CC") == "9" and shown.get("Text7") == "51" and shown.get("Text6") == "5" and "FID10" in shown
           and shown.get("Login2_0") == "1" and "Login2_1" not in shown,
           "the redrawn form lost rows: CC %r, Text6 %r, Text7 %r, rows %r" %
           (shown.get("CC"), shown.get("Text6"), shown.get("Text7"), [n for n, _ in redrawn if n.startswith("FID")]))
    answer = owner.post(with_values(redrawn, {}, "save"))
    expect(number_in(answer["location"], "saved") == qid, "the redrawn form was refused: %r" % code_of(answer))
    check({5, 51}, "a row added")

    # A count of conditions no form shows (a forged one) is refused, saved or run, and changes
    # nothing; asked for in the address, no more rows than a group may hold are drawn.
    kept = shown_form(owner, did, qid)
    for op, name in (("save", "CC"), ("save", "CC2"), ("search", "CC")):
        answer = owner.post(with_values(kept, {name: "100000000"}, op))
        expect(answer["location"] == "" and code_of(answer) == "10201",
               "the form with %s 100000000 (%s) answered %r" % (name, op, answer["location"] or code_of(answer)))
    expect(settings_shown(shown_form(owner, did, qid)) == settings_shown(kept), "a refused count changed the query")
    check({5, 51}, "a refused count")
    drawn = form_fields(owner.get("page=DBQueryEdit&DID=%d&Rows=100000&Rows2=100000" % did)["text"], "tv_queryform")
    for pattern in (r"FID\d+$", r"FID2_\d+$"):
        rows_drawn = [n for n, _ in drawn if re.match(pattern, n)]
        expect(len(rows_drawn) == 200, "rows asked for beyond a group's most: %d drawn" % len(rows_drawn))


def main():
    base, owner_account, owner_password, other_account, other_password = sys.argv[1:6]
    admin = install(base, [(owner_account, owner_password), (other_account, other_password)])
    owner = Visitor(base)
    owner.login(owner_account, owner_password)
    did = create_library(owner, "\u5728\u5eab", [("\u6570\u91cf", "Number"), ("\u5165\u8377\u65e5", "Date"),
                                                  ("\u6642\u523b", "Time")])
    for settings in ({"Type": "TimeSpan", "Name": "\u6240\u8981", "Unit": "dhm"},
                     {"Type": "Select", "Name": "\u533a\u5206", "Options": "\u7532\n\u4e59"}):
        answer = add_field(owner, did, settings)
        expect("added=" in answer["location"], "field %r not added: %r" % (settings, code_of(answer)))
    fid = {kind: number for number, kind, _, _ in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])}
    # The other user may read the library.
    answer = owner.post({"page": "DBLibraryRights", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "FID": 0,
                         "Key": "User", "op": "set", "Read": "1"})
    expect(not code_of(answer), "reading rights not set: %r" % code_of(answer))

    # Records about today, so that the relative date decides; the edges of each condition too.
    rng = random.Random(46)
    today = datetime.date.today()
    records = {}
    for n in range(RECORDS):
        day = today + datetime.timedelta(days=rng.choice([-DAYS - 1, -DAYS, -DAYS + 1, -5, 0, 3, -60]))
        clock = rng.choice([datetime.time(12, 0), datetime.time(12, 1), datetime.time(8, 30), datetime.time(17, 5)])
        span = rng.choice([SPAN, SPAN - 60, 3600, 2 * 86400])
        number = rng.choice([49, 50, 51, 70, 71, 5])
        kind = rng.choice(["\u7532", "\u4e59"])
        values = {fid["Number"]: str(number), "%d.Year" % fid["Date"]: str(day.year),
                  "%d.Month" % fid["Date"]: str(day.month), "%d.Day" % fid["Date"]: str(day.day),
                  "%d.Hour" % fid["Time"]: str(clock.hour), "%d.Minute" % fid["Time"]: str(clock.minute),
                  "%d_Day" % fid["TimeSpan"]: str(span // 86400), "%d_Hour" % fid["TimeSpan"]: str(span % 86400 // 3600),
                  "%d_Minute" % fid["TimeSpan"]: str(span % 3600 // 60), fid["Select"]: kind}
        rid, answer = add_record(owner, did, values)
        if rid is None:
            raise SystemExit("record not added: %r" % (code_of(answer) or answer["text"][:300]))
        records[rid] = {"date": day, "time": clock, "span": span, "number": number, "kind": kind}
    everything = listed(owner, did, "all")
    expect(sorted(everything) == sorted(records), "the list does not show every record: %r" % everything)

    # The query: the rows take their fields first (the form is drawn again for their types),
    # then their values.
    fields = shown_form(owner, did)
    rows = {"Name": "\u6700\u8fd1\u306e\u5348\u524d", "OR": "0", "CC": "2", "OR2": "1", "CC2": "2",
            "FID0": str(fid["Date"]), "FID1": str(fid["Time"]), "FID2_0": str(fid["TimeSpan"]),
            "FID2_1": str(fid["Number"])}
    answer = owner.post(with_values(fields, rows, "redraw"))
    expect("DR=1" in answer["location"], "the form was not drawn again: %r" % code_of(answer))
    answer = owner.get(answer["location"].split("?", 1)[-1])
    fields = form_fields(answer["text"], "tv_queryform")
    names = {name for name, _ in fields}
    for name in ("Text0", "Date0.Year", "DaySpanValue0", "DaySpanExpr0", "Time1.Hour", "Day2_0", "Hour2_0",
                 "Minute2_0", "Text2_1"):
        expect(name in names, "the redrawn form has no %s" % name)
    conditions = dict(rows, Expr0="AE", Text0="DaySpan", DaySpanValue0=str(DAYS), DaySpanExpr0="DB", Expr1="BE",
                      **{"Time1.Hour": "12", "Time1.Minute": "0"}, Expr2_0="GE", Day2_0="1", Hour2_0="2", Minute2_0="0",
                      Expr2_1="GE", Text2_1="50")
    answer = owner.post(with_values(fields, conditions, "save"))
    qid = number_in(answer["location"], "saved")
    if qid is None:
        raise SystemExit("the query was not saved: %r" % (code_of(answer) or answer["text"][:300]))
    expect(qid is not None and "tv_run%d" % qid in owner.get("page=DBQueryList&DID=%d" % did)["text"],
           "the query list does not offer the query")

    def check_run(least, what):
        want = [rid for rid in everything if selected(records[rid], least)]
        got = listed(owner, did, qid)
        odd = {rid: records[rid] for rid in set(got) ^ set(want) if rid in records}
        expect(got == want, "%s: the list shows %r, python3 selects %r; differing: %r" % (what, got, want, odd))
        expect(0 < len(want) < len(records), "%s: the data selects %d of %d records" % (what, len(want), len(records)))

    check_run(50, "saved")
    # Reopened, the form shows what was saved; sent back unchanged, it changes nothing.
    reopened = shown_form(owner, did, qid)
    shown = dict(reopened)
    for name, value in conditions.items():
        expect(shown.get(name) == value, "reopened: %s shows %r, saved %r" % (name, shown.get(name), value))
    answer = owner.post(with_values(reopened, {}, "save"))
    expect(number_in(answer["location"], "saved") == qid, "the unchanged form was refused: %r" % code_of(answer))
    again = shown_form(owner, did, qid)
    expect(settings_shown(again) == settings_shown(reopened), "the unchanged form changed the query: %r" %
           [pair for pair in zip(settings_shown(again), settings_shown(reopened)) if pair[0] != pair[1]])
    check_run(50, "saved unchanged")
    # Edited: the number's bound moves.
    answer = owner.post(with_values(reopened, {"Text2_1": "70"}, "save"))
    expect(number_in(answer["location"], "saved") == qid, "the edit was refused: %r" % code_of(answer))
    expect(dict(shown_form(owner, did, qid)).get("Text2_1") == "70", "the edit is not shown")
    check_run(70, "edited")

    many_conditions(owner, did, fid, records, everything)

    # The query for its maker only: the other user reads the library but may not run it.
    ids = user_ids(admin)
    answer = owner.post({"page": "DBQueryRights", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "QID": qid,
                         str(ids[owner_account]): "15"})
    expect("saved=1" in answer["location"], "the query's rights were not saved: %r" % code_of(answer))
    other = Visitor(base)
    other.login(other_account, other_password)
    expect(isinstance(listed(other, did, "all"), list), "the other user cannot read the library")
    expect(listed(other, did, qid) == "13741", "the other user runs the query: %r" % (listed(other, did, qid),))
    expect("tv_run%d" % qid not in other.get("page=DBQueryList&DID=%d" % did)["text"],
           "the query list offers the query to the other user")
    expect(code_of(other.get("page=DBQueryEdit&DID=%d&QID=%d" % (did, qid))) == "13741",
           "the other user opens the query")
    check_run(70, "after the rights")

    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
