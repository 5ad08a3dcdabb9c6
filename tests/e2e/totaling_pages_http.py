"""The totaling pages over HTTP, from an empty program directory: a library with a Number, a
Date and a Select field and its records made through the pages, a two-level totaling with a
cross table and bars made on the totaling form, and its result page held cell by cell against
sqlite3's GROUP BY over the same rows (row and column totals too); the form sent back as shown
keeps the totaling; copying and deleting from the list; every page one HTML document that
xmllint reads without a message.

    totaling_pages_http.py BASE_URL

Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import html
import os
import random
import re
import sqlite3
import subprocess
import sys
import urllib.parse

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from field_pages_http import (Visitor, add_field, add_record, code_of, create_library, expect, failures,  # noqa: E402
                              field_rows, form_fields, install, number_in)

REGIONS = ["\u6771", "\u897f", "\u5357"]  # east, west, south
WIDTH = 300  # the bar of the largest group
EMPTY = "(\u7a7a\u6b04)"  # how an empty group key is shown


def xml_clean(text, what):
    run = subprocess.run(["xmllint", "--html", "--noout", "-"], input=text.encode("cp932"), capture_output=True)
    expect(run.returncode == 0 and not run.stderr, "%s: xmllint says %s" % (what, run.stderr.decode("utf-8", "replace")[:500]))
    expect(text.count("<html") == 1 and text.count("</html>") == 1, "%s is not one HTML document" % what)


def cells(text, cls):
    return [html.unescape(re.sub(r"<[^>]*>", "", c)).strip() for c in re.findall(r'<t[dh] class="%s[^"]*">(.*?)</t[dh]>' % cls, text, re.S)]


def table(text, table_id):
    found = re.search(r'<table class="tv-list" id="%s"[^>]*>(.*?)</table>' % table_id, text, re.S)
    return found.group(1) if found else ""


def groups(text):
    """(level, key, value, bar width or None) of each row of the groups table, in order."""
    rows = []
    for level, row in re.findall(r'<tr class="tv-group" data-level="(\d)">(.*?)</tr>', table(text, "tv_groups"), re.S):
        bar = re.search(r'data-width="(\d+)"', row)
        rows.append((int(level), cells(row, "tv-key")[0], cells(row, "tv-value")[0], int(bar.group(1)) if bar else None))
    return rows


def cross(text):
    """The cross table: column keys, rows (level, key, cells, row total), column totals, grand total."""
    body = table(text, "tv_cross")
    columns = cells(body, "tv-colkey")
    rows = [(int(level), cells(row, "tv-key")[0], cells(row, "tv-cell"), cells(row, "tv-rowtotal")[0])
            for level, row in re.findall(r'<tr class="tv-crossrow" data-level="(\d)">(.*?)</tr>', body, re.S)]
    return columns, rows, cells(body, "tv-coltotal"), cells(body, "tv-grandtotal")


def sjis_order(keys):
    # Group keys are compared as the program keeps its texts: Shift_JIS bytes.
    return sorted(keys, key=lambda k: k.encode("cp932"))


def expected_pages(rows, region_filter=None):
    """What the result page must show, worked out by sqlite3 over the rows."""
    db = sqlite3.connect(":memory:")
    db.execute("CREATE TABLE t (region TEXT, day TEXT, amount INTEGER)")
    db.executemany("INSERT INTO t VALUES (?, ?, ?)", [r for r in rows if region_filter in (None, r[0])])

    def total(value):
        return "" if value is None else str(value)

    year = "CAST(strftime('%Y', day) AS INTEGER) || '\u5e74'"
    month = year + " || CAST(strftime('%m', day) AS INTEGER) || '\u6708'"
    # A record without a region groups under an empty key, shown as such, before every text.
    db.execute("UPDATE t SET region = '' WHERE region IS NULL")
    level1 = dict(db.execute("SELECT region, SUM(amount) FROM t GROUP BY region"))
    level2 = {(r, y): v for r, y, v in db.execute("SELECT region, %s, SUM(amount) FROM t GROUP BY 1, 2" % year)}
    columns = sorted(db.execute("SELECT DISTINCT %s, strftime('%%Y%%m', day) FROM t" % month), key=lambda c: c[1])
    columns = [c[0] for c in columns]
    cell1 = {(r, m): v for r, m, v in db.execute("SELECT region, %s, SUM(amount) FROM t GROUP BY 1, 2" % month)}
    cell2 = {(r, y, m): v for r, y, m, v in
             db.execute("SELECT region, %s, %s, SUM(amount) FROM t GROUP BY 1, 2, 3" % (year, month))}
    column_totals = dict(db.execute("SELECT %s, SUM(amount) FROM t GROUP BY 1" % month))
    grand = db.execute("SELECT SUM(amount) FROM t").fetchone()[0]

    def width(value, largest):
        if value is None or not largest or largest <= 0:
            return None
        w = int(WIDTH * (value / largest))
        return w if w > 0 else None

    group_rows, cross_rows = [], []
    top = max([v for v in level1.values() if v is not None], default=None)
    for region in sjis_order(level1):
        shown = region or EMPTY
        group_rows.append((1, shown, total(level1[region]), width(level1[region], top)))
        cross_rows.append((1, shown, [total(cell1.get((region, m))) for m in columns], total(level1[region])))
        years = sorted(y for r, y in level2 if r == region)
        under = max([level2[(region, y)] for y in years if level2[(region, y)] is not None], default=None)
        for y in years:
            group_rows.append((2, y, total(level2[(region, y)]), width(level2[(region, y)], under)))
            cross_rows.append((2, y, [total(cell2.get((region, y, m))) for m in columns], total(level2[(region, y)])))
    return group_rows, (columns, cross_rows, [total(column_totals[m]) for m in columns], [total(grand)])


def main():
    base = sys.argv[1]
    install(base, [("tomo", "tomo-pw")])
    owner = Visitor(base)
    owner.login("tomo", "tomo-pw")

    did = create_library(owner, "\u58f2\u4e0a", [("\u91d1\u984d", "Number"), ("\u65e5\u4ed8", "Date")])
    answer = add_field(owner, did, {"Type": "Select", "Name": "\u5730\u57df", "Options": "\n".join(REGIONS)})
    expect(number_in(answer["location"], "added") is not None, "the Select field was not added: %r" % code_of(answer))
    fields = {row[2]: row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])}
    amount, day, region = fields["\u91d1\u984d"], fields["\u65e5\u4ed8"], fields["\u5730\u57df"]

    # Records over two years; one of them without an amount, two without a region.
    rng = random.Random(46)
    rows = []
    for i in range(30):
        r = REGIONS[rng.randrange(3)] if i else REGIONS[0]
        if i in (11, 12):
            r = None
        y, m, d = rng.choice([2023, 2024]), rng.randint(1, 12), rng.randint(1, 28)
        value = None if i == 7 else rng.randint(0, 5000)
        typed = {region: r or "", "%d.Year" % day: y, "%d.Month" % day: m, "%d.Day" % day: d}
        typed[amount] = "" if value is None else value
        rid, answer = add_record(owner, did, typed)
        expect(rid is not None, "record %d not added: %r" % (i, code_of(answer)))
        rows.append((r, "%04d-%02d-%02d" % (y, m, d), value))

    # The list is linked from the records' page; a new totaling starts on its form.
    view = owner.get("page=DBView&DID=%d" % did)["text"]
    expect("page=DBTotalingList&amp;DID=%d" % did in view, "the records' page does not link the totalings")
    listed = owner.get("page=DBTotalingList&DID=%d" % did)["text"]
    xml_clean(listed, "the empty totaling list")
    expect("page=DBTotalingEdit&amp;DID=%d" % did in listed, "the list offers no new totaling")
    new_form = owner.get("page=DBTotalingEdit&DID=%d&Type=Total" % did)["text"]
    xml_clean(new_form, "the totaling form")
    shown = dict(form_fields(new_form, "tv_totalingform"))
    expect(shown.get("Type") == "Total" and shown.get("FID") == str(amount), "the form for a total shows %r" % shown)
    typed = {"Name": "\u5730\u57df\u5225", "FID": amount, "SubFID1": region, "Graph1": "1", "SubFID2": day,
             "DateFormatSubFID2": "y", "Graph2": "1", "CrossTable": "1", "HSubFID1": day, "DateFormatHSubFID1": "ym",
             "SID": "s"}
    sent = [[name, typed.get(name, value)] for name, value in form_fields(new_form, "tv_totalingform")]
    # Boxes left unchecked are not sent; every other control is on the form.
    boxes = ("Graph1", "Graph2", "CrossTable")
    missing = [name for name in typed if name not in dict(sent) and name not in boxes]
    expect(not missing, "the form lacks %r" % missing)
    sent += [[name, typed[name]] for name in boxes]
    answer = owner.post(sent)
    tid = number_in(answer["location"], "saved")
    expect(tid is not None, "the totaling was not added: %r" % (code_of(answer) or answer["text"][:300]))
    tid = tid or 0
    answer = owner.post(sent)
    expect(answer["location"] == "" and code_of(answer) == "13840", "a second totaling of the name: %r" % code_of(answer))

    # The result against sqlite3, cell by cell.
    query = "page=DBTotaling&DID=%d&TID=%d" % (did, tid)
    result = owner.get(query)["text"]
    xml_clean(result, "the result page")
    want_groups, want_cross = expected_pages(rows)
    expect(groups(result) == want_groups, "groups:\n%r\nnot\n%r" % (groups(result), want_groups))
    expect(cross(result) == want_cross, "cross table:\n%r\nnot\n%r" % (cross(result), want_cross))
    expect(any(g[3] for g in want_groups if g[0] == 2), "no bar on the second level to compare")
    # A search narrows the records totalled.
    narrowed = owner.get(query + "&Text=" + urllib.parse.quote(REGIONS[1].encode("cp932")))["text"]
    want_groups, want_cross = expected_pages(rows, REGIONS[1])
    expect(groups(narrowed) == want_groups, "groups of a search:\n%r\nnot\n%r" % (groups(narrowed), want_groups))
    expect(cross(narrowed) == want_cross, "cross table of a search:\n%r\nnot\n%r" % (cross(narrowed), want_cross))

    # The change form sent back as shown keeps the totaling.
    edit = "page=DBTotalingEdit&DID=%d&TID=%d" % (did, tid)
    shown = form_fields(owner.get(edit)["text"], "tv_totalingform")
    xml_clean(owner.get(edit)["text"], "the change form")
    answer = owner.post(shown)
    expect(number_in(answer["location"], "saved") == tid, "the unchanged form was refused: %r" % code_of(answer))
    expect(form_fields(owner.get(edit)["text"], "tv_totalingform") == shown, "the form shows other values after saving")
    expect(owner.get(query)["text"] == result, "the unchanged form changed the result")

    # Copied from the list, the copy runs alike; deleted after its confirmation, it is gone.
    listed = owner.get("page=DBTotalingList&DID=%d" % did)["text"]
    xml_clean(listed, "the totaling list")
    answer = owner.post(form_fields(listed, "tv_copyform%d" % tid))
    copy = number_in(answer["location"], "copied")
    expect(copy is not None, "not copied: %r" % code_of(answer))
    names = re.findall(r'<td class="tv-totname">([^<]*)</td>', owner.get("page=DBTotalingList&DID=%d" % did)["text"])
    expect(names == ["\u5730\u57df\u5225", "\u5730\u57df\u5225 - 1"], "listed after the copy: %r" % names)
    copied = owner.get("page=DBTotaling&DID=%d&TID=%d" % (did, copy or 0))["text"]
    expect(groups(copied) == groups(result) and cross(copied) == cross(result), "the copy totals otherwise")
    confirm = owner.get("page=DBTotalingEdit&DID=%d&TID=%d&Confirm=1" % (did, copy or 0))["text"]
    xml_clean(confirm, "the delete confirmation")
    answer = owner.post(form_fields(confirm, "tv_deleteform"))
    expect("deleted=1" in answer["location"], "not deleted: %r" % code_of(answer))
    names = re.findall(r'<td class="tv-totname">([^<]*)</td>', owner.get("page=DBTotalingList&DID=%d" % did)["text"])
    expect(names == ["\u5730\u57df\u5225"], "listed after the delete: %r" % names)

    # With a display form on the field (separators and a unit after), every total is shown in it;
    # the bars still follow the numbers.
    form = dict(form_fields(owner.get("page=DBFieldEdit&DID=%d&FID=%d" % (did, amount))["text"], "tv_fieldform"))
    form.update({"Comma": "1", "Unit": "kg"})
    form.pop("UnitPos", None)
    answer = owner.post(form)
    expect(number_in(answer["location"], "modified") == amount, "the amount's form was refused: %r" % code_of(answer))

    def shown(value):
        return "" if value == "" else "{:,}kg".format(int(value))

    formed = owner.get(query)["text"]
    want_groups, (columns, rows_, column_totals, grand) = expected_pages(rows)
    want_groups = [(level, key, shown(value), bar) for level, key, value, bar in want_groups]
    want_cross = (columns, [(level, key, [shown(c) for c in cells_], shown(total)) for level, key, cells_, total in rows_],
                  [shown(c) for c in column_totals], [shown(c) for c in grand])
    expect(groups(formed) == want_groups, "groups in the field's form:\n%r\nnot\n%r" % (groups(formed), want_groups))
    expect(cross(formed) == want_cross, "cross table in the field's form:\n%r\nnot\n%r" % (cross(formed), want_cross))
    expect(any("," in g[2] for g in want_groups), "no total large enough for a separator")
    total_cell = re.search(r'id="tv_total">([^<]*)<', formed)
    expect(total_cell is not None and total_cell.group(1) == shown(grand[0]), "the overall total: %r" % (total_cell and total_cell.group(1)))

    # Without the field it totals, the totaling is listed as one that cannot be run ("使用できません")
    # and can still be deleted.
    answer = owner.post(form_fields(owner.get("page=DBFieldDelete&DID=%d&FID=%d" % (did, amount))["text"], "tv_deleteform"))
    expect("deleted=1" in answer["location"], "the amount field was not deleted: %r" % code_of(answer))
    listed = owner.get("page=DBTotalingList&DID=%d" % did)["text"]
    expect("page=DBTotaling&amp;DID=%d&amp;TID=%d" % (did, tid) not in listed and "\u4f7f\u7528\u3067\u304d\u307e\u305b\u3093" in listed,
           "a totaling without its field is offered to run")
    answer = owner.post(form_fields(owner.get(edit + "&Confirm=1")["text"], "tv_deleteform"))
    expect("deleted=1" in answer["location"], "a totaling without its field could not be deleted: %r" % code_of(answer))

    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
