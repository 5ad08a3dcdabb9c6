"""A library's records through its views over HTTP, from an empty program directory: a manager
makes a library, its records and three views through the pages (a list of three columns in a
chosen order with a condition format "amount < 0: red, bold", a calendar placed by a Date field,
a category view grouped by a String field); the library's list page shows each of them as
python3 expects it: the condition class exactly on the matching cells, the month grid and the
three-month list calendar holding exactly the records python3's calendar files under each day
(records on month edges, records without a date), month paging across a year, the records
grouped by the category value, the print versions; a reader whom a view's rights deny gets
13751 with its words, one left no view 13753, a category view whose field cannot group or is
gone 13756 and 13755. Every page passes xmllint.

    view_show_http.py BASE_URL OWNER PASSWORD READER PASSWORD

BASE_URL is lighttpd's root (the program answers at BASE_URL/db) on an empty program directory.
Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import calendar
import datetime
import html
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint  # noqa: E402
from field_pages_http import (Visitor, add_record, code_of, create_library, expect, failures, form_fields,  # noqa: E402
                              install)
from gate_table_http import give_entry, set_rights, user_ids  # noqa: E402

DAY, AMOUNT, KIND, NOTE = "\u65e5\u4ed8", "\u91d1\u984d", "\u5206\u985e", "\u5099\u8003"
NORTH, SOUTH = "\u5317", "\u5357<b>"  # a category value that is markup if written as stored
# (date or None, amount or None, kind): the month edges of February to April 2027 and of the
# year's turn, a day outside every grid shown, records without a date or an amount.
RECORDS = [
    (datetime.date(2027, 1, 31), -3, NORTH), (datetime.date(2027, 2, 1), 5, SOUTH),
    (datetime.date(2027, 2, 28), -1, ""), (datetime.date(2027, 3, 1), 0, NORTH),
    (datetime.date(2027, 3, 1), 12, SOUTH), (datetime.date(2027, 3, 31), -7, NORTH),
    (datetime.date(2027, 4, 1), 4, ""), (datetime.date(2027, 4, 3), None, SOUTH),
    (datetime.date(2027, 4, 4), 9, NORTH), (datetime.date(2027, 5, 1), -2, SOUTH),
    (datetime.date(2026, 12, 31), 1, NORTH), (datetime.date(2027, 1, 1), -9, ""),
    (None, 3, NORTH), (None, -4, SOUTH),
]
# The condition format's cells: red and bold.
RED_BOLD = ("color:red;", "font-weight:bold;")


def post_ok(visitor, fields, done, what):
    """Posts a design form with the visitor's ticket; the redirect's value of done, or None."""
    fields = dict({"CSRFTicket": visitor.ticket(), "rw": "in"}, **fields)
    answer = visitor.post(fields)
    found = re.search(r"[?&]%s=([^&]*)" % done, answer["location"])
    expect(found is not None, "%s: refused %r" % (what, code_of(answer) or answer["text"][:300]))
    return found.group(1) if found else None


def page(visitor, query, what):
    answer = visitor.get(query)
    expect(answer["status"] == 200 and code_of(answer) == "", "%s: answered %r" % (what, code_of(answer)))
    return lint(answer["text"], what)


def style_sheet(text):
    found = re.search(r'<style type="text/css">(.*?)</style>\s*</head>', text, re.S)
    return found.group(1) if found else ""


def rule(sheet, selector):
    found = re.search(r"(?m)^%s\{([^}]*)\}" % re.escape(selector), sheet)
    return found.group(1) if found else None


def grid_of(text):
    """{date: [record numbers]} of every cell of the month grid, and the grid's caption."""
    cells = {}
    for y, m, d, body in re.findall(r'<td class="tv-day[^"]*" id="tv_d(\d+)-(\d+)-(\d+)">(.*?)</td>', text, re.S):
        cells[datetime.date(int(y), int(m), int(d))] = [int(n) for n in re.findall(r'class="tv-entrylink"[^>]*>(\d+)</a>', body)]
    caption = re.search(r'<caption id="tv_month">(.*?)</caption>', text)
    return cells, caption.group(1) if caption else None


def grid_expected(year, month, dated):
    """python3's grid of the month (weeks from Sunday) and the records dated on each of its days."""
    days = [d for week in calendar.Calendar(calendar.SUNDAY).monthdatescalendar(year, month) for d in week]
    return {d: sorted(rid for rid, on in dated.items() if on == d) for d in days}


def refused(visitor, query, code, words):
    """The page is refused with the code and its words, showing no record."""
    answer = visitor.get(query)
    message = re.search(r'<p class="tv-error" id="tv_message">(.*?)</p>', answer["text"], re.S)
    expect(code_of(answer) == code and message is not None and words in message.group(1),
           "%s: answered %r, not %s with its words" % (query, code_of(answer), code))
    expect("record-value-" not in answer["text"], "%s: the refusal shows records" % query)
    lint(answer["text"], query)


def months_after(day, n):
    index = day.year * 12 + day.month - 1 + n
    return datetime.date(index // 12, index % 12 + 1, 1)


def link(text, anchor_id):
    found = re.search(r'<a id="%s" href="db\?([^"]*)"' % anchor_id, text)
    return html.unescape(found.group(1)) if found else ""


def library_page_layout(owner, reader, uids, reader_account):
    """The library's page shows its records first: one bar of daily actions above them, the design
    pages in one menu only for its manager, the way back and the memo below; the pager offers
    the page size, which a user keeps."""
    did = create_library(owner, "pages", [("title", "String")])
    give_entry(owner, did, uids[reader_account])
    set_rights(owner, did, uids[reader_account], ["Read"])
    title = int(re.findall(r'id="tv_head(\d+)"', owner.get("page=DBView&DID=%d" % did)["text"])[0])
    shown = form_fields(owner.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
    for n in range(21):
        add_record(owner, did, {title: "r%02d" % n}, shown)
    text = page(owner, "page=DBView&DID=%d" % did, "the manager's library page")
    at = {name: text.find('id="%s"' % name) for name in ("tv_actionbar", "tv_add", "tv_searchform", "tv_settingsmenu",
                                                         "tv_design", "tv_records", "tv_index")}
    expect(all(at[n] >= 0 for n in at) and at["tv_actionbar"] < at["tv_add"] < at["tv_settingsmenu"] < at["tv_design"]
           < at["tv_records"] < at["tv_index"], "the manager's library page is laid out as %r" % at)
    expect('>\u6b21\u306e20\u4ef6</a>' in text, "the pager does not offer the next 20: %r" % text[text.find("tv-pages"):text.find("tv-pages") + 900])
    record = page(owner, "page=DBRecord&DID=%d&RID=1" % did, "a record's page")
    at = [record.find('id="%s"' % name) for name in ("tv_record", "tv_recordbar", "tv_edit", "tv_delete", "tv_list")]
    expect(min(at) >= 0 and at == sorted(at), "the record's page does not show its data before one bar of its "
           "actions: %r" % at)
    listed = page(reader, "page=DBView&DID=%d" % did, "the reader's library page")
    expect('id="tv_records"' in listed and 'id="tv_settingsmenu"' not in listed and 'id="tv_design"' not in listed,
           "a reader is offered the design menu")
    answer = owner.post({"page": "DBView", "CSRFTicket": owner.ticket(), "rw": "pr", "DID": did, "op": "rows",
                         "Rows": "50"})
    expect(answer["status"] == 302, "the page size was not taken: %r" % code_of(answer))
    text = page(owner, "page=DBView&DID=%d" % did, "the list of 50")
    expect('id="tv_next"' not in text and len(re.findall(r'class="tv-rnumber"', text)) == 21 and
           '<option value="50" selected>' in text, "a page of 50 shows %d records" % len(re.findall(r'class="tv-rnumber"', text)))
    # A value the pager does not offer is taken as the default.
    owner.post({"page": "DBView", "CSRFTicket": owner.ticket(), "rw": "pr", "DID": did, "op": "rows", "Rows": "5000"})
    text = page(owner, "page=DBView&DID=%d" % did, "the list after a forged size")
    expect(len(re.findall(r'class="tv-rnumber"', text)) == 20, "a forged page size shows %d records"
           % len(re.findall(r'class="tv-rnumber"', text)))


def main():
    base, owner_account, owner_password, reader_account, reader_password = sys.argv[1:6]
    admin = install(base, [(owner_account, owner_password), (reader_account, reader_password)])
    uids = user_ids(admin)
    owner, reader = Visitor(base), Visitor(base)
    owner.login(owner_account, owner_password)
    reader.login(reader_account, reader_password)

    did = create_library(owner, "\u4e88\u5b9a", [(DAY, "Date"), (AMOUNT, "Number"), (KIND, "String"), (NOTE, "Text")])
    heads = [int(f) for f in re.findall(r'id="tv_head(\d+)"', owner.get("page=DBView&DID=%d" % did)["text"])]
    expect(len(heads) == 4, "the new library's list shows %r" % heads)
    day, amount, kind, note = heads
    give_entry(owner, did, uids[reader_account])
    set_rights(owner, did, uids[reader_account], ["Read"])
    library_page_layout(owner, reader, uids, reader_account)

    shown = form_fields(owner.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
    dated, amounts, kinds = {}, {}, {}
    for on, value, group in RECORDS:
        typed = {kind: group, amount: "" if value is None else value}
        if on is not None:
            typed.update({"%d.Year" % day: on.year, "%d.Month" % day: on.month, "%d.Day" % day: on.day})
        rid, answer = add_record(owner, did, typed, shown)
        expect(rid is not None, "record %r not added: %r" % ((on, value, group), code_of(answer)))
        if rid is None:
            continue
        dated[rid], amounts[rid], kinds[rid] = on, value, group

    def new_view(name, columns):
        vid = post_ok(owner, {"page": "DBViewEdit", "DID": did, "op": "add", "Name": name}, "VID", "adding view " + name)
        vid = int(vid or 0)
        post_ok(owner, {"page": "DBViewEdit", "DID": did, "VID": vid, "op": "addcolumns", "AID": columns}, "changed",
                "the columns of " + name)
        return vid

    def red_below_zero(vid):
        return post_ok(owner, {"page": "DBViewCondFormat", "DID": did, "VID": vid, "FID": amount, "op": "add",
                               "Name": "minus", "Expr": "LT", "Value": "0", "Color": "red", "Bold": "1"},
                       "done", "the condition format of view %d" % vid)

    def calendar_settings(vid, **settings):
        text = owner.get("page=DBViewCalendar&DID=%d&VID=%d" % (did, vid))["text"]
        fields = [[n, settings.pop(n, v)] for n, v in form_fields(text, "vk_calform") if n != "CSRFTicket"]
        fields += [[n, v] for n, v in settings.items()] + [["CSRFTicket", owner.ticket()]]
        answer = owner.post(fields)
        expect("saved=calendar" in answer["location"], "calendar settings %r refused: %r" % (settings, code_of(answer)))

    # The list: three columns in the chosen order, the condition class exactly where the amount
    # is below zero (an empty amount is not), the rules of both in the page's head.
    listed = new_view("\u4e00\u89a7", [kind, amount, day])
    red_below_zero(listed)
    text = page(owner, "page=DBView&DID=%d&VID=%d" % (did, listed), "the list view")
    expect(re.findall(r'id="tv_head(\d+)"', text) == [str(kind), str(amount), str(day)],
           "the list's columns: %r" % re.findall(r'id="tv_head(\d+)"', text))
    cells = dict((int(rid), cls) for cls, rid in
                 re.findall(r'<td class="(record-value-%d(?:-\d+)?)" id="record-value-%d-(\d+)">' % (amount, amount), text))
    expect(sorted(cells) == sorted(amounts), "the list shows records %r" % sorted(cells))
    conditioned = {rid for rid, cls in cells.items() if cls != "record-value-%d" % amount}
    expect(conditioned == {rid for rid, v in amounts.items() if v is not None and v < 0},
           "the condition class is on records %r" % sorted(conditioned))
    condition_classes = {cells[rid] for rid in conditioned}
    expect(len(condition_classes) == 1, "the matching cells carry %r" % condition_classes)
    sheet = style_sheet(text)
    for cls in condition_classes:
        body = rule(sheet, "." + cls) or ""
        expect(all(d in body for d in RED_BOLD), "the condition rule %r: %r" % (cls, body))
    expect(rule(sheet, ".record-value-%d" % amount) is not None and "color:red" not in rule(sheet, ".record-value-%d" % amount),
           "the column's own rule: %r" % rule(sheet, ".record-value-%d" % amount))
    expect(SOUTH not in text and html.escape(SOUTH) in text, "a category value is written unescaped in the list")
    chooser = re.search(r'<select name="VID" id="tv_vid">(.*?)</select>', text, re.S)
    expect(chooser is not None and 'value="%d" selected' % listed in chooser.group(1), "the view chooser does not show the view")

    # Its print version: the print rules, no chooser, no pager; the same cells.
    printed = page(owner, link(text, "tv_print"), "the list's print version")
    expect("P=1" in link(text, "tv_print") and 'id="tv_viewform"' not in printed and 'class="tv-pages"' not in printed,
           "the print version keeps the page's controls")
    expect(re.search(r"(?m)^\.record-value-%d\{font-size:\d+pt;" % amount, style_sheet(printed)) is not None,
           "the print version has no print rules: %r" % style_sheet(printed)[:300])
    expect(printed.count('class="%s"' % next(iter(condition_classes), "-")) == len(conditioned),
           "the print version's condition cells")

    # The calendar: a fixed start month, then the month grid as python3 files the records, the
    # paging by "Head" across the year's turn, the list calendar of three months.
    planned = new_view("\u4e88\u5b9a\u8868", [amount, kind])
    red_below_zero(planned)
    calendar_settings(planned, DateFieldID=str(day), TitleFieldID=str(kind), Unit="3", StartMonth="pos",
                      StartPosYear="2027", StartPosMonth="3", DefaultCalendar="month")
    base_query = "page=DBView&DID=%d&VID=%d" % (did, planned)
    text = page(owner, base_query, "the month grid")
    for month in (3, 2):
        grid, caption = grid_of(text)
        want = grid_expected(2027, month, dated)
        expect(caption == "2027\u5e74%d\u6708" % month, "the grid's caption %r, not March/February 2027" % caption)
        expect(grid == want, "the grid of 2027/%d: %r, not %r" % (month, grid, want))
        if month == 3:
            # Each entry: its title (the category value) and its amount styled as its column,
            # red and bold only where below zero.
            entries = re.findall(r'<li class="tv-entry"><a class="tv-entrylink" [^>]*RID=(\d+)">\d+</a>\r?\n'
                                 r'<span class="tv-title1">(.*?)</span>\r?\n<span class="tv-cval" style="([^"]*)"', text)
            expect(len(entries) == sum(len(v) for v in want.values()), "the entries of March: %r" % entries)
            # The title's column is not shown a second time after the title.
            shown = re.findall(r'<li class="tv-entry">(.*?)</li>', text, re.S)
            expect(shown and all(e.count('class="tv-cval"') == 1 and e.count('class="tv-title') == 1 for e in shown),
                   "an entry shows its title twice: %r" % shown[:2])
            for rid, title, style in entries:
                value = amounts[int(rid)]
                expect(html.unescape(title.replace("<br>", "")) == kinds[int(rid)], "record %s's title %r" % (rid, title))
                expect(all(d in style for d in RED_BOLD) == (value is not None and value < 0),
                       "the entry of record %s is styled %r" % (rid, style))
            text = page(owner, link(text, "tv_calprev"), "the month before")
    text = page(owner, base_query + "&Head=da.2026.11.1", "November 2026")
    for want in ("2026\u5e7411\u6708", "2026\u5e7412\u6708", "2027\u5e741\u6708"):
        expect(grid_of(text)[1] == want, "paged to %r, not %r" % (grid_of(text)[1], want))
        text = page(owner, link(text, "tv_calnext"), "the month after")
    text = page(owner, link(text, "tv_calprev"), "back a month")
    expect(grid_of(text)[0] == grid_expected(2027, 1, dated), "January 2027 reached by paging")

    listing = page(owner, base_query + "&CL=2&Head=da.2027.2.1", "the list calendar")
    for i in range(3):
        first = months_after(datetime.date(2027, 2, 1), i)
        table = re.search(r'id="tv_callist%d">(.*?)</table>' % i, listing, re.S)
        got = [int(n) for n in re.findall(r'<td class="tv-rnumber"><a [^>]*>(\d+)</a>', table.group(1))] if table else []
        want = [rid for rid, on in dated.items() if on is not None and (on.year, on.month) == (first.year, first.month)]
        expect(sorted(got) == sorted(want), "list calendar month %d: %r, not %r" % (i, got, want))
        expect([dated[r] for r in got] == sorted(dated[r] for r in got), "month %d is not in date order: %r" % (i, got))
        expect(("<h3 class=\"tv-calmonth\" id=\"tv_month%d\">%d\u5e74%d\u6708</h3>" % (i, first.year, first.month)) in listing,
               "list calendar month %d's heading" % i)
    expect('id="tv_callist3"' not in listing, "the list calendar shows more than the view's three months")
    printed = page(owner, link(listing, "tv_print"), "the list calendar's print version")
    expect('id="tv_calnav"' not in printed and 'id="tv_callist2"' in printed, "the list calendar's print version")

    # The first layout and month follow the view's settings: the list calendar, and months
    # before and after the request's month.
    today = datetime.date.today()
    for start, shift, layout in (("before3", -3, "list"), ("after2", 2, "month"), ("", 0, "month")):
        calendar_settings(planned, StartMonth=start, DefaultCalendar=layout)
        first = months_after(today, shift)
        text = page(owner, base_query, "the calendar from %r" % start)
        if layout == "list":
            heading = re.search(r'id="tv_month0">(.*?)</h3>', text)
            got = heading.group(1) if heading else None
        else:
            got = grid_of(text)[1]
        expect(got == "%d\u5e74%d\u6708" % (first.year, first.month), "start %r shows %r" % (start, got))

    # The category view: the records under one row per category value, in groups that never
    # meet twice, each holding exactly the records of its value.
    grouped = new_view("\u5206\u985e\u5225", [amount, day])
    post_ok(owner, {"page": "DBViewCalendar", "DID": did, "VID": grouped, "op": "category", "CategoryFID": kind},
            "saved", "the category setting")
    for query in ("page=DBView&DID=%d&VID=%d" % (did, grouped), "page=DBView&DID=%d&VID=%d&P=1" % (did, grouped)):
        text = page(owner, query, "the category page")
        groups, current = [], None
        for row in re.findall(r'<tr class="tv-group"><td [^>]*>(.*?)</td></tr>|<td class="tv-rnumber"><a [^>]*>(\d+)</a>',
                              text, re.S):
            if row[1] == "":
                current = (html.unescape(row[0].replace("<br>", "")), [])
                groups.append(current)
            else:
                expect(current is not None, "a record before the first group")
                if current is not None:
                    current[1].append(int(row[1]))
        got = {name: sorted(records) for name, records in groups}
        want = {}
        for rid, group in kinds.items():
            want.setdefault(group, []).append(rid)
        expect(len(groups) == len(got) and got == {k: sorted(v) for k, v in want.items()},
               "%s: groups %r, not %r" % (query, groups, want))
        sheet = style_sheet(text)
        expect(rule(sheet, ".record-value-%d" % kind) is not None, "%s: no rule for the category column" % query)

    # A reader the view's rights leave out is refused with the words of 13751, on the view and
    # on its print version; the list of all fields stays his.
    post_ok(owner, {"page": "DBViewList", "DID": did, "VID": listed, "op": "rights"}, "saved", "the view's rights")
    for query in ("page=DBView&DID=%d&VID=%d" % (did, listed), "page=DBView&DID=%d&VID=%d&P=1" % (did, listed)):
        refused(reader, query, "13751", "\u3053\u306e\u30d3\u30e5\u30fc\u3092\u4f7f\u3046\u6a29\u9650\u304c\u3042\u308a\u307e\u305b\u3093")
    text = page(reader, "page=DBView&DID=%d&VID=all" % did, "the reader's list of all fields")
    chooser = re.search(r'<select name="VID" id="tv_vid">(.*?)</select>', text, re.S)
    expect(chooser is not None and 'value="%d"' % listed not in chooser.group(1) and 'value="%d"' % planned in chooser.group(1),
           "the reader's view chooser offers %r" % (chooser.group(1) if chooser else None))
    expect(page(reader, "page=DBView&DID=%d&VID=%d" % (did, planned), "the reader's calendar") != "", "the reader's calendar")

    # The category field made a Text field, which cannot group: 13756; deleted: 13755.
    shown = form_fields(owner.get("page=DBFieldEdit&DID=%d&FID=%d" % (did, kind))["text"], "tv_fieldform")
    answer = owner.post([[n, "Text" if n == "Type" else v] for n, v in shown])
    expect(answer["location"] != "" and code_of(answer) == "", "the category field's type not changed: %r" % code_of(answer))
    refused(owner, "page=DBView&DID=%d&VID=%d" % (did, grouped), "13756",
            "\u3053\u306e\u9805\u76ee\u3067\u306f\u5206\u985e\u3067\u304d\u307e\u305b\u3093")
    answer = owner.post(form_fields(owner.get("page=DBFieldDelete&DID=%d&FID=%d" % (did, kind))["text"], "tv_deleteform"))
    expect(code_of(answer) == "", "the category field not deleted: %r" % code_of(answer))
    refused(owner, "page=DBView&DID=%d&VID=%d" % (did, grouped), "13755",
            "\u5206\u985e\u306b\u4f7f\u3046\u9805\u76ee\u304c\u3042\u308a\u307e\u305b\u3093")

    # No view left to him and no right to the list of all fields: 13753, while the manager
    # still sees the list.
    post_ok(owner, {"page": "DBViewList", "DID": did, "VID": "all", "op": "rights"}, "saved", "the rights of all fields")
    for vid in (planned, grouped):
        post_ok(owner, {"page": "DBViewList", "DID": did, "VID": vid, "op": "rights"}, "saved", "the rights of %d" % vid)
    refused(reader, "page=DBView&DID=%d" % did, "13753", "\u4f7f\u3048\u308b\u30d3\u30e5\u30fc\u304c\u3042\u308a\u307e\u305b\u3093")
    page(owner, "page=DBView&DID=%d" % did, "the manager's list")

    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
