"""Duplicating fields over HTTP, from an empty program directory: a manager makes a library with
a required String field, a Calc field and two TimeCalc fields, a view and two form views, and
records, all through the pages; the duplicate buttons of the field list copy the String and the
Calc field: each duplicate is listed after the others with its source's settings, joins the view
and the form views (the required one every form view), the Calc duplicate holds its source's
value in every record, and the required duplicate is asked for on the record form. Duplicates
that the library refuses (a TimeCalc field whose operands or summed field changed type, a field
deleted after the list was shown) show their words and change nothing; nor does a post without
the form key.

    field_duplicate_http.py BASE_URL OWNER PASSWORD

BASE_URL is lighttpd's root (the program answers at BASE_URL/db) on an empty program directory.
Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import html
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint, listed  # noqa: E402
from field_pages_http import (Visitor, add_record, code_of, create_library, expect, failures, field_rows,  # noqa: E402
                              form_fields, install, number_in)
from view_pages_http import error_words  # noqa: E402

# "品名" (item, required; markup if written as stored), "数量" (quantity), "倍" (twice the
# quantity), "作業" (a span of work), "日付" (a day), "合計" (the spans summed), "経過" (days
# since a fixed day); the view "一覧" and the form views "入力" (the item, the quantity and
# twice it) and "数量" (the quantity and the item, which every form view must show).
ITEM, QTY, TWICE = "\u54c1\u540d<b>", "\u6570\u91cf", "\u500d"
SPAN, DAY, SPAN_SUM, SINCE = "\u4f5c\u696d", "\u65e5\u4ed8", "\u5408\u8a08", "\u7d4c\u904e"
VIEW, ENTRY_FORM, QTY_FORM = "\u4e00\u89a7", "\u5165\u529b", "\u6570\u91cf"
# (item, quantity) of each record: a negative and an empty quantity among them.
RECORDS = [("a", "3"), ("b", "-12"), ("c", ""), ("d", "25"), ("e", "0")]


def fields_listed(owner, did):
    return field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])


def posted(owner, did, page, fields, name, what):
    """A design form posted; the number its redirect names."""
    form = {"page": page, "CSRFTicket": owner.ticket(), "rw": "in", "DID": did}
    form.update(fields)
    answer = owner.post(form)
    number = number_in(answer["location"], name)
    if number is None:
        raise SystemExit("%s: refused %r" % (what, code_of(answer) or answer["text"][:300]))
    return number


def entries(owner, did, fvid):
    text = owner.get("page=DBFormViewEdit&DID=%d&FVID=%d" % (did, fvid))["text"]
    return [int(e) for e in re.findall(r'<tr class="fe-field" id="fe_entry(\d+)">', text)]


def heads(owner, did, vid=None):
    """The field ids of the list's column heads: the view's, else those of the list of every field."""
    text = owner.get("page=DBView&DID=%d" % did + ("&VID=%d" % vid if vid else ""))["text"]
    return [int(fid) for fid in re.findall(r'<th class="tv-field" id="tv_head(\d+)"', text)]


def duplicate(owner, did, fid, what):
    """Sends the duplicate button's form of field fid as the field list shows it; the answer."""
    text = lint(owner.get("page=DBFieldList&DID=%d" % did)["text"], "the field list")
    form = form_fields(text, "tv_copyform%d" % fid)
    expect('id="tv_copy%d"' % fid in text and form, "%s: the list has no duplicate button" % what)
    return owner.post(form)


def make_library(owner):
    """The library, its view, form views and RECORDS, made by owner (a logged-in Visitor) through
    the pages: {"did", "f": {name: field id}, "vid", "forms": {name: form view id}}."""
    did = create_library(owner, "dup", [(QTY, "Number"), (SPAN, "TimeSpan"), (DAY, "Date")])
    f = {row[2]: row[0] for row in fields_listed(owner, did)}
    for settings in ({"Type": "String", "Name": ITEM, "Necessary": "1", "Size": "30", "Default": "x"},
                     {"Type": "Calc", "Name": TWICE, "CalcType": "Operation", "Operand1": f[QTY], "Operator": "Multi",
                      "Number2": "2", "Decimal": "1", "Sort": "1"},
                     {"Type": "TimeCalc", "Name": SPAN_SUM, "CalcType": "Sum", "OFID": [f[SPAN]], "Unit": "hms"},
                     {"Type": "TimeCalc", "Name": SINCE, "CalcType": "Operation", "Operand1": f[DAY], "Operator": "Minus",
                      "Operand2": "date", "Const2.Year": "2024", "Const2.Month": "4", "Const2.Day": "9", "Unit": "d"}):
        f[settings["Name"]] = posted(owner, did, "DBFieldEdit", settings, "added", "adding %s" % settings["Name"])
    vid = posted(owner, did, "DBViewEdit", {"op": "add", "Name": VIEW}, "VID", "adding the view")
    posted(owner, did, "DBViewEdit", {"VID": vid, "op": "addcolumns", "AID": [f[QTY], f[ITEM], f[TWICE]]}, "VID",
           "adding the view's columns")
    forms = {}
    for name, shown in ((ENTRY_FORM, [f[ITEM], f[QTY], f[TWICE]]), (QTY_FORM, [f[QTY], f[ITEM]])):
        forms[name] = posted(owner, did, "DBFormViewList", {"op": "add", "Name": name}, "FVID", "adding %s" % name)
        posted(owner, did, "DBFormViewEdit", {"FVID": forms[name], "AID": shown}, "FVID", "the fields of %s" % name)
    record_form = form_fields(owner.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
    for item, qty in RECORDS:
        rid, answer = add_record(owner, did, {f[ITEM]: item, f[QTY]: qty}, record_form)
        if rid is None:
            raise SystemExit("record %s not added: %r" % (item, code_of(answer)))
    return {"did": did, "f": f, "vid": vid, "forms": forms}


def main():
    base, account, password = sys.argv[1:4]
    install(base, [(account, password)])
    owner = Visitor(base)
    owner.login(account, password)
    library = make_library(owner)
    did, f, vid, forms = library["did"], library["f"], library["vid"], library["forms"]
    before = {name: entries(owner, did, fvid) for name, fvid in forms.items()}
    expect(before == {ENTRY_FORM: [f[ITEM], f[QTY], f[TWICE]], QTY_FORM: [f[QTY], f[ITEM]]}, "the form views: %r" % before)

    # Both duplicates through the buttons: each listed last, of its source's type and settings,
    # under its source's name and the first free number.
    copies = {}
    for source in (ITEM, TWICE):
        listed_before = fields_listed(owner, did)
        answer = duplicate(owner, did, f[source], source)
        copy = number_in(answer["location"], "copied")
        expect(copy is not None, "%s was not duplicated: %r" % (source, code_of(answer) or answer["text"][:300]))
        copies[source] = copy = copy or 0
        text = lint(owner.get(answer["location"].split("/db?", 1)[-1])["text"], "the list after a duplicate")
        notice = re.search(r'<p class="tv-notice" id="tv_copied">(.*?)</p>', text, re.S)
        expect(notice is not None and "\u300c%s - 1\u300d" % source in html.unescape(notice.group(1)) and
               ITEM not in text, "%s: the notice %r" % (source, notice and notice.group(1)))
        rows = field_rows(text)
        original = [row for row in listed_before if row[0] == f[source]][0]
        expect(rows[:-1] == listed_before and rows[-1] == (copy, original[1], html.escape(source + " - 1", False), original[3]),
               "%s: the list after duplicating: %r" % (source, rows[-1:]))

    # The view gains both duplicates as its last columns; the entry form gains both, the
    # quantity's form only the required one.
    expect(heads(owner, did, vid) == [f[QTY], f[ITEM], f[TWICE], copies[ITEM], copies[TWICE]],
           "the view's columns: %r" % heads(owner, did, vid))
    got = {name: entries(owner, did, fvid) for name, fvid in forms.items()}
    want = {ENTRY_FORM: before[ENTRY_FORM] + [copies[ITEM], copies[TWICE]], QTY_FORM: before[QTY_FORM] + [copies[ITEM]]}
    expect(got == want, "the form views' fields: %r, not %r" % (got, want))

    # The Calc duplicate holds what its source holds in every record; record values of the
    # String field are not copied.
    columns = heads(owner, did)
    rows = {rid: dict(zip(columns, cells)) for rid, cells in listed(owner, did).items()}
    expect(len(rows) == len(RECORDS), "the list shows %d records" % len(rows))
    wrong = {rid: row for rid, row in rows.items() if row.get(copies[TWICE]) != row.get(f[TWICE]) or row.get(copies[ITEM])}
    expect(not wrong, "records whose duplicates differ from their sources: %r" % wrong)
    # An empty quantity counts as 0.
    want = sorted("%.1f" % (float(qty or 0) * 2) for _, qty in RECORDS)
    expect(sorted(row.get(f[TWICE]) for row in rows.values()) == want,
           "the computed values: %r, not %r" % (sorted(row.get(f[TWICE]) for row in rows.values()), want))

    # The required duplicate: on the record form of every form view, with its source's default;
    # a record without it is refused, one with it shows its value.
    for name, fvid in forms.items():
        shown = dict(form_fields(owner.get("page=DBRecordEdit&DID=%d&FVID=%d" % (did, fvid))["text"], "tv_recordform"))
        expect(shown.get(str(copies[ITEM])) == "x", "%s's record form shows the duplicate as %r" % (name, shown.get(str(copies[ITEM]))))
    record_form = form_fields(owner.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
    rid, answer = add_record(owner, did, {f[ITEM]: "f", f[QTY]: "7", copies[ITEM]: ""}, record_form)
    expect(rid is None and code_of(answer) != "", "a record without the required duplicate was added")
    rid, answer = add_record(owner, did, {f[ITEM]: "g", f[QTY]: "7", copies[ITEM]: "g2"}, record_form)
    row = dict(zip(columns, listed(owner, did).get(rid or 0, [])))
    expect(row.get(copies[ITEM]) == "g2" and row.get(copies[TWICE]) == "14.0",
           "the new record shows %r: %r" % (row, code_of(answer)))

    # Refusals: the spans summed no longer a span, the day no longer a date, a field deleted
    # after the list was shown. Each shows its words, and the library stays as it was.
    stale = form_fields(owner.get("page=DBFieldList&DID=%d" % did)["text"], "tv_copyform%d" % f[QTY])
    posted(owner, did, "DBFieldDelete", {"FID": f[QTY]}, "deleted", "deleting the quantity")
    for fid in (f[SPAN], f[DAY]):
        shown = form_fields(owner.get("page=DBFieldEdit&DID=%d&FID=%d" % (did, fid))["text"], "tv_fieldform")
        answer = owner.post([[k, "String" if k == "Type" else v] for k, v in shown])
        expect(number_in(answer["location"], "modified") == fid, "field %d not made a String: %r" % (fid, code_of(answer)))
    design = fields_listed(owner, did)
    for what, form, code in (("the sum of a String", form_fields(owner.get("page=DBFieldList&DID=%d" % did)["text"],
                                                                  "tv_copyform%d" % f[SPAN_SUM]), 13868),
                             ("the days since a String", form_fields(owner.get("page=DBFieldList&DID=%d" % did)["text"],
                                                                     "tv_copyform%d" % f[SINCE]), 13865),
                             ("a deleted field", stale, 501)):
        answer = owner.post(form)
        message = re.search(r'<p class="tv-error" id="tv_message">(.*?)</p>', answer["text"], re.S)
        expect(answer["location"] == "" and code_of(answer) == str(code), "%s: answered %r" % (what, code_of(answer)))
        expect(message is not None and error_words(code) in html.unescape(message.group(1)),
               "%s: the error page does not say %r: %r" % (what, error_words(code), message and message.group(1)))
        lint(answer["text"], "%s refused" % what)
        expect(fields_listed(owner, did) == design, "%s: the refusal changed the fields" % what)

    # Without the form key nothing is copied.
    form = [[k, v] for k, v in form_fields(owner.get("page=DBFieldList&DID=%d" % did)["text"], "tv_copyform%d" % f[TWICE])
            if k != "CSRFTicket"]
    answer = owner.post(form)
    expect("copied=" not in answer["location"] and fields_listed(owner, did) == design, "a duplicate without the form key")

    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
