"""The view design pages over HTTP, from an empty program directory: a library's manager makes a
view of three columns in an order he chooses, formats one column, gives another a condition
format, makes views into a calendar and a category view, copies, renames, deletes (the library's
default view goes with it) and turns a view into a form view, all through the pages' own forms;
names that are empty or taken, unknown views, unfit category fields and month counts out of range
are refused with their words and leave every view as the pages showed it before.

    view_pages_http.py BASE_URL OWNER PASSWORD

BASE_URL is lighttpd's root (the program answers at BASE_URL/db) on an empty program directory.
Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import html
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint  # noqa: E402
from field_pages_http import (Visitor, add_field, add_record, code_of, create_library, expect, failures,  # noqa: E402
                              field_rows, form_fields, install, number_in)

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ui", "page")
# The fields: a subject, a number, a date and a text (which cannot group a category view).
SUBJECT, AMOUNT, DAY, NOTE = "\u4ef6\u540d", "\u6570\u91cf", "\u65e5\u4ed8", "\u30e1\u30e2"
# A number with two decimals, added on the field page.
PRICE = "\u5358\u4fa1"
RECORDS = [("a", "-5", "2026/03/02"), ("b", "3", "2026/03/15"), ("c", "0", "2026/04/01"), ("d", "-1", "2026/05/20")]
# A view's name that is markup if written as stored.
MARKUP = "<b>\u8868\"&"


def error_words(code):
    """The words the error page says for the code, from the error words template."""
    with open(os.path.join(PAGES, "part.errorwords.html"), encoding="cp932") as words:
        lines = words.read().splitlines()
    for n, line in enumerate(lines):
        if line == "'case %d" % code:
            return lines[n + 1].rstrip("\\")
    raise SystemExit("no words for %d" % code)


def controls(text, form_id):
    """The names of every control a form shows, checked or not."""
    found = re.search(r'<form [^>]*id="%s".*?</form>' % form_id, text, re.S)
    return set(re.findall(r'<(?:input|select|textarea) [^>]*?name="([^"]+)"', found.group(0))) if found else set()


def without_ticket(fields):
    return [f for f in fields if f[0] != "CSRFTicket"]


def text_of(cell):
    return html.unescape(re.sub(r"<[^>]*>", "", cell)).strip()


class Library:
    """One library's view pages, as its manager sees them."""

    def __init__(self, owner, did):
        self.owner, self.did = owner, did

    def get(self, query):
        answer = self.owner.get(query % {"did": self.did} if "%(did)" in query else query)
        expect(answer["status"] == 200 and not code_of(answer), "%s: %r" % (query, code_of(answer)))
        lint(answer["text"], query)
        return answer["text"]

    def views(self):
        """[(view id, name, kind, default)] of the view list."""
        text = self.get("page=DBViewList&DID=%(did)s")
        rows = []
        for vid, name, kind in re.findall(r'<tr class="tv-view" id="vl_view(\d+)"><td class="vl-vid">\d+</td>'
                                          r'<td class="vl-name">(.*?)</td><td class="vl-kind">([^<]*)</td>', text, re.S):
            rows.append((int(vid), text_of(re.sub(r'<span class="vl-default".*', "", name)), kind,
                         'id="vl_default"' in name))
        return rows

    def columns(self, vid):
        """The view's columns as its edit page lists them, in order: field ids and record-info names."""
        text = self.get("page=DBViewEdit&DID=%%(did)s&VID=%d" % vid)
        return [int(c) if c.isdigit() else c for c in re.findall(r'<tr class="ve-column" id="ve_column([^"]+)">', text)]

    def format_page(self, vid, *columns):
        return self.get("page=DBViewFormat&DID=%%(did)s&VID=%d" % vid + "".join("&FIDS=%s" % c for c in columns))

    def format_form(self, vid, *columns):
        return form_fields(self.format_page(vid, *columns), "vf_form")

    def conditions(self, vid, column):
        """[(name, condition, style)] of a column's condition formats, and the page."""
        text = self.get("page=DBViewCondFormat&DID=%%(did)s&VID=%d&FID=%s" % (vid, column))
        rows = re.findall(r'<td class="vc-name">(.*?)</td><td class="vc-condition">(.*?)</td><td class="vc-style">(.*?)</td>',
                          text, re.S)
        return [tuple(text_of(cell) for cell in row) for row in rows], text

    def calendar_form(self, vid):
        return without_ticket(form_fields(self.get("page=DBViewCalendar&DID=%%(did)s&VID=%d" % vid), "vk_calform"))

    def state(self):
        """Everything the design pages show of every view."""
        shown = []
        for vid, name, kind, default in self.views():
            shown.append((vid, name, kind, default, self.columns(vid), self.calendar_form(vid),
                          [self.conditions(vid, c)[0] for c in self.columns(vid)]))
        return shown

    def post(self, page, fields):
        form = {"page": page, "CSRFTicket": self.owner.ticket(), "rw": "in", "DID": self.did}
        form.update(fields)
        return self.owner.post(form)


def done(answer, what, name):
    """The number that a successful post's redirect names."""
    number = number_in(answer["location"], name)
    expect(number is not None, "%s: refused %r: %r" % (what, code_of(answer), answer["text"][:300]))
    return number or 0


def filled(fields, values):
    """A form as shown, with the values typed or chosen; a check box or button given here as True
    is sent as 1, a value the form lacks is added."""
    present = {k for k, _ in fields}
    out = [[k, values.get(k, v)] for k, v in fields if not isinstance(values.get(k), bool)]
    return out + [[k, "1" if v is True else v] for k, v in values.items() if v is True or (k not in present and v is not False)]


def main():
    base, account, password = sys.argv[1:4]
    install(base, [(account, password)])
    owner = Visitor(base)
    owner.login(account, password)
    did = create_library(owner, "views", [(SUBJECT, "String"), (AMOUNT, "Number"), (DAY, "Date"), (NOTE, "Text")])
    subject, amount, day, note = [row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])]
    shown = form_fields(owner.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
    for text, number, date in RECORDS:
        rid, answer = add_record(owner, did, {subject: text, amount: number, day: date}, shown)
        expect(rid is not None, "record %r not added: %r" % (text, code_of(answer)))
    lib = Library(owner, did)

    # The library's design links lead to the view list.
    expect('<a id="tv_views" href="db?page=DBViewList&amp;DID=%d">' % did in lib.get("page=DBView&DID=%(did)s"),
           "the library's page does not link its views")

    # A view, added on the list page; three columns added on its edit page, then the amount moved
    # up twice through the move forms as shown: the order the manager chose.
    added = owner.post(filled(form_fields(lib.get("page=DBViewList&DID=%(did)s"), "vl_addform"),
                              {"Name": MARKUP, "op": "add"}))
    vid = done(added, "adding a view", "VID")
    expect(lib.views() == [(vid, MARKUP, "\u4e00\u89a7", False)], "the new view is listed as %r" % lib.views())
    # No view copies nothing, and an unknown one is no default: the list says the view is
    # missing, not that it copied or chose it.
    for op in ("copy", "default"):
        answer = lib.post("DBViewList", {"VID": 0 if op == "copy" else 9999, "op": op})
        expect("missing=1" in answer["location"], "%s of no view: %r" % (op, answer["location"] or code_of(answer)))
        expect('id="vl_missing"' in lib.get(answer["location"].split("?", 1)[-1]) and
               lib.views() == [(vid, MARKUP, "\u4e00\u89a7", False)], "%s of no view changed the list: %r" % (op, lib.views()))
    edit = lib.get("page=DBViewEdit&DID=%%(did)s&VID=%d" % vid)
    expect("<b>" not in edit.split("<h1>")[1], "the view's name is written unescaped")
    done(owner.post(filled(form_fields(edit, "ve_addform"), {"AID": subject}) +
                    [["AID", day], ["AID", amount], ["AID", "CTime"]]), "adding columns", "VID")
    expect(lib.columns(vid) == [subject, day, amount, "CTime"], "columns added as %r" % lib.columns(vid))
    for _ in range(2):
        edit = lib.get("page=DBViewEdit&DID=%%(did)s&VID=%d" % vid)
        form = re.search(r'<input type="submit" form="([^"]+)" id="ve_up%d"' % amount, edit)
        expect(form is not None, "the amount has no up button")
        if form:
            done(owner.post(form_fields(edit, form.group(1))), "moving the amount up", "VID")
    expect(lib.columns(vid) == [amount, subject, day, "CTime"], "the chosen order is shown as %r" % lib.columns(vid))
    done(lib.post("DBViewEdit", {"VID": vid, "op": "remove", "RID": "CTime"}), "removing a column", "VID")
    expect(lib.columns(vid) == [amount, subject, day], "after removing the creation time: %r" % lib.columns(vid))

    # Formats: the format form offers what the chosen columns take; one column coloured and
    # widened, read back from its form; the others keep theirs.
    offered = controls(lib.format_page(vid, amount), "vf_form")
    expect({"Color", "Bold", "Width"} <= offered and not {"Chop", "Wrap", "Type"} & offered,
           "the number column is offered %r" % sorted(offered))
    offered = controls(lib.format_page(vid, amount, subject), "vf_form")
    expect({"Chop", "Wrap"} <= offered, "a number and a text column together are not offered chop and wrap")
    done(owner.post(filled(lib.format_form(vid, subject), {"Width": "240", "Color": "#0000ff", "Bold": True})),
         "formatting the subject", "VID")
    form = dict(lib.format_form(vid, subject))
    expect((form.get("Width"), form.get("Color"), form.get("Bold")) == ("240", "#0000ff", "1"),
           "the subject's format reads back as %r" % form)
    form = dict(lib.format_form(vid, amount))
    expect((form.get("Width"), form.get("Color"), form.get("Bold")) == ("", "", None), "the amount took a format: %r" % form)

    # A condition format on the amount: below 0 in red and bold; changed, copied and deleted
    # through the page's own buttons.
    _, text = lib.conditions(vid, amount)
    done(owner.post(filled(form_fields(text, "vc_form"), {"Name": "\u8d64\u5b57", "Expr": "LT", "Value": "0",
                                                          "Color": "red", "Bold": True})),
         "adding a condition format", "VID")
    rows, text = lib.conditions(vid, amount)
    expect(rows == [("\u8d64\u5b57", "\u3088\u308a\u5c0f\u3055\u3044 0", "\u6587\u5b57\u8272 red \u592a\u5b57")],
           "the condition format is listed as %r" % rows)
    cfid = int(re.search(r'id="vc_cond(\d+)"', text).group(1))
    again = form_fields(lib.get("page=DBViewCondFormat&DID=%%(did)s&VID=%d&FID=%d&CFID=%d" % (vid, amount, cfid)), "vc_form")
    done(owner.post(again), "sending the condition format back unchanged", "VID")
    expect(lib.conditions(vid, amount)[0] == rows, "an unchanged condition format changed: %r" % lib.conditions(vid, amount)[0])
    done(lib.post("DBViewCondFormat", {"VID": vid, "FID": amount, "CFID": cfid, "op": "copy"}), "copying it", "VID")
    names = [row[0] for row in lib.conditions(vid, amount)[0]]
    expect(names == ["\u8d64\u5b57", "\u8d64\u5b57 - 1"], "the copied condition formats: %r" % names)
    copy = int(re.findall(r'id="vc_cond(\d+)"', lib.conditions(vid, amount)[1])[1])
    done(lib.post("DBViewCondFormat", {"VID": vid, "FID": amount, "CFID": copy, "op": "delete"}), "deleting the copy", "VID")
    expect(lib.conditions(vid, amount)[0] == rows, "after deleting the copy: %r" % lib.conditions(vid, amount)[0])
    # The value controls follow the column's type.
    date_form = [name for name, _ in form_fields(lib.conditions(vid, day)[1], "vc_form")]
    expect({"DateCond.Year", "DaySpanExpr"} <= set(date_form) and "AE" in lib.conditions(vid, day)[1],
           "the date column's condition form: %r" % date_form)

    # A second view: the calendar by the date, then a third grouped by the subject.
    calendar = done(lib.post("DBViewEdit", {"op": "add", "Name": "\u4e88\u5b9a"}), "adding the calendar view", "VID")
    form = filled(form_fields(lib.get("page=DBViewCalendar&DID=%%(did)s&VID=%d" % calendar), "vk_calform"),
                  {"DateFieldID": str(day), "TitleFieldID": str(subject), "DefaultCalendar": "list", "Unit": "3",
                   "StartMonth": "pos", "StartPosYear": "2026", "StartPosMonth": "3"})
    done(owner.post(form), "setting the calendar", "VID")
    expect(lib.calendar_form(calendar) == without_ticket(form), "the calendar reads back as %r" % lib.calendar_form(calendar))
    # Condition values are shown as each column reads them back: the price with its two decimals,
    # the record number (which has no field) with none, whatever field the page named before.
    price = done(add_field(owner, did, {"Type": "Number", "Name": PRICE, "Decimal": "2"}), "adding the price", "added")
    done(lib.post("DBViewEdit", {"VID": calendar, "op": "addcolumns", "AID": [price, "RNumber"]}), "adding columns", "VID")
    for column, value, shown_value in ((price, "1.5", "1.50"), ("RNumber", "2", "2")):
        text = lib.conditions(calendar, column)[1]
        done(owner.post(filled(form_fields(text, "vc_form"), {"Name": "n", "Expr": "GE", "Value": value})),
             "a condition on %s" % column, "VID")
        listed, text = lib.conditions(calendar, column)
        expect(listed == [("n", "\u4ee5\u4e0a " + shown_value, "")], "the condition on %s is listed as %r" % (column, listed))
        cfid = re.search(r'id="vc_cond(\d+)"', text)
        again = form_fields(lib.get("page=DBViewCondFormat&DID=%%(did)s&VID=%d&FID=%s&CFID=%s" %
                                    (calendar, column, cfid.group(1) if cfid else "0")), "vc_form")
        done(owner.post(again), "sending the condition on %s back unchanged" % column, "VID")
    category = done(lib.post("DBViewEdit", {"op": "add", "Name": "\u5206\u985e"}), "adding the category view", "VID")
    text = lib.get("page=DBViewCalendar&DID=%%(did)s&VID=%d" % category)
    offered = re.findall(r'<option value="(\d+)"', text.split('id="vk_category"')[1].split("</select>")[0])
    expect(offered == [str(subject), str(amount), str(day), str(price)], "the category field choices: %r" % offered)
    done(owner.post(filled(form_fields(text, "vk_catform"), {"CategoryFID": str(subject)})), "setting the category", "VID")
    answer = lib.post("DBViewCalendar", {"VID": 9999, "op": "list"})
    expect('id="vk_done"' not in owner.get(answer["location"].split("?", 1)[-1])["text"],
           "making no view a list is reported as done")
    kinds = {v: kind for v, _, kind, _ in lib.views()}
    expect([kinds.get(v) for v in (vid, calendar, category)] == ["\u4e00\u89a7", "\u30ab\u30ec\u30f3\u30c0\u30fc", "\u5206\u985e"],
           "the kinds listed: %r" % kinds)

    # Rights: only the owner may use the list view, read back from its form.
    text = lib.get("page=DBViewList&DID=%%(did)s&VID=%d&op=rights" % vid)
    uid = sorted(name for name in controls(text, "vl_rightsform") if name.isdigit())
    sent = [f for f in form_fields(text, "vl_rightsform") if f[0] != "All"] + [[name, "15"] for name in uid[:1]]
    expect("saved=1" in owner.post(sent)["location"], "the view's rights were not saved")
    checked = [name for name, _ in form_fields(lib.get("page=DBViewList&DID=%%(did)s&VID=%d&op=rights" % vid), "vl_rightsform")
               if name not in ("page", "CSRFTicket", "rw", "DID", "VID", "op")]
    expect(checked == uid[:1], "the rights read back as %r" % checked)

    # Copy, rename, default, delete.
    copied = done(lib.post("DBViewList", {"VID": vid, "op": "copy"}), "copying the view", "copied")
    listed = {v: (name, default) for v, name, _, default in lib.views()}
    expect(listed.get(copied) == (MARKUP + " - 1", False) and lib.columns(copied) == lib.columns(vid),
           "the copy is listed as %r with %r" % (listed.get(copied), lib.columns(copied)))
    expect(dict(lib.format_form(copied, subject)).get("Width") == "240" and
           lib.conditions(copied, amount)[0] == rows, "the copy lost its formats")
    done(lib.post("DBViewEdit", {"VID": copied, "op": "rename", "Name": " \u63a7\u3048 "}), "renaming the copy", "VID")
    expect(dict((v, n) for v, n, _, _ in lib.views()).get(copied) == "\u63a7\u3048", "the rename is not listed")
    lib.post("DBViewList", {"VID": copied, "op": "default"})
    expect([v for v, _, _, default in lib.views() if default] == [copied], "the default view is not marked")
    expect("deleted=1" in lib.post("DBViewList", {"VID": copied, "op": "delete"})["location"], "the copy was not deleted")
    expect([v for v, _, _, _ in lib.views()] == [vid, calendar, category] and not [v for v in lib.views() if v[3]],
           "after deleting the default view: %r" % lib.views())

    # The view becomes a form view; its name is then taken among the form views.
    answer = lib.post("DBViewList", {"VID": vid, "op": "toform", "Name": "\u5165\u529b"})
    converted = done(answer, "turning the view into a form view", "converted")
    text = lib.get("page=DBViewList&DID=%%(did)s&converted=%d" % converted)
    expect('id="vl_formviews" href="db?page=DBFormViewList&amp;DID=%d"' % did in text, "the conversion does not link the form views")
    answer = lib.post("DBViewList", {"VID": vid, "op": "toform", "Name": "\u5165\u529b"})
    expect(code_of(answer) == "13850", "the same form view name twice: %r" % code_of(answer))

    # Refusals: each says its words and leaves every view as shown before.
    before = lib.state()
    bad = [
        ("an empty name", "DBViewEdit", {"op": "add", "Name": " \u3000 "}, 10204),
        ("an empty new name", "DBViewEdit", {"VID": vid, "op": "rename", "Name": ""}, 10204),
        ("a taken name", "DBViewEdit", {"op": "add", "Name": "\u4e88\u5b9a"}, 13750),
        ("a taken new name", "DBViewEdit", {"VID": vid, "op": "rename", "Name": "\u5206\u985e"}, 13750),
        ("columns of an unknown view", "DBViewEdit", {"VID": 9999, "op": "addcolumns", "AID": note}, 501),
        ("an unknown column", "DBViewEdit", {"VID": vid, "op": "addcolumns", "AID": [note, 9999]}, 501),
        ("formats of an unknown view", "DBViewFormat", {"VID": 9999, "FIDS": subject, "Width": "1"}, 501),
        ("a condition of an unknown view", "DBViewCondFormat", {"VID": 9999, "FID": amount, "op": "add", "Name": "x",
                                                                "Expr": "LT", "Value": "0"}, 501),
        ("an unknown condition", "DBViewCondFormat", {"VID": vid, "FID": amount, "CFID": 9999, "op": "delete"}, 501),
        ("a calendar of an unknown view", "DBViewCalendar", {"VID": 9999, "op": "calendar", "DateFieldID": day, "Unit": "1"}, 501),
        ("a text category", "DBViewCalendar", {"VID": category, "op": "category", "CategoryFID": note}, 501),
        ("no months", "DBViewCalendar", dict(without_ticket(form_fields(lib.get("page=DBViewCalendar&DID=%%(did)s&VID=%d"
                                                                                % calendar), "vk_calform")), Unit="0"), 101),
        ("too many months", "DBViewCalendar", {"VID": calendar, "op": "calendar", "DateFieldID": day, "Unit": "2000000000"}, 101),
        ("negative months", "DBViewCalendar", {"VID": vid, "op": "calendar", "DateFieldID": day, "Unit": "-3"}, 101),
    ]
    for what, page, fields, code in bad:
        answer = lib.post(page, {k: v for k, v in fields.items() if k not in ("page", "rw", "DID")})
        message = re.search(r'<p class="tv-error" id="tv_message">(.*?)</p>', answer["text"], re.S)
        expect(answer["location"] == "" and code_of(answer) == str(code), "%s: answered %r" % (what, code_of(answer)))
        expect(message is not None and html.unescape(message.group(1)) == error_words(code),
               "%s: the page says %r" % (what, message.group(1) if message else answer["text"][:300]))
        lint(answer["text"], what)
    expect(lib.state() == before, "the refusals changed the views")

    # Without the ticket nothing changes either.
    answer = owner.post({"page": "DBViewList", "rw": "in", "DID": did, "op": "delete", "VID": vid})
    expect("deleted=1" not in answer["location"] and lib.state() == before, "a post without the ticket deleted a view")

    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
