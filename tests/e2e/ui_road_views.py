"""The view stage of the browser road: views and form views as a user new to them designs and
uses them.

    walk_views(road, owner, other)

owner and other are (account, password) of two users the administrator added; the browser holds
owner's login. Over HTTP, as owner, the stage makes a library of a title, a date, a kind, an
amount and a computed amount with records through the pages (the browser would only be slower):
dates on the edges of the months the calendars show and beyond them, empty ones, negative and
positive amounts. In the browser, then: a view of three columns in an order other than the
fields', one column coloured and widened, a condition format "amount < 0: red, bold" (the
matching cells' computed style is red and bold, the others' not); a calendar view whose month
grid, the next month's grid and three-month list calendar hold exactly the records python3's
`calendar` and `datetime` file under each day; a category view grouping the records as python3
groups them; a form view with two fields side by side (one row by their boxes) and a divider
whose memo holds a script (which never runs, nor reaches the page); a view turned into a form
view and that one back into a view, with its columns; other denied the view and refused with
13751 and its words; a field order the library refuses, with 13870 naming both fields. Every
page shown is recorded (screenshot, bytes, xmllint).

Run alone (tests/e2e/ui_views_browser_test.cc):

    ui_road_views.py BASE_URL OUT_DIR ACCOUNT PASSWORD OTHER_ACCOUNT OTHER_PASSWORD

on an empty program directory: the first visit and both users are set up over HTTP, ACCOUNT
logs in through the login form and the stage is walked; prints "ok: N steps" and exits 0, or
prints what failed and exits 1.
"""
import calendar
import datetime
import json
import os
import re
import sys
import urllib.parse

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import field_pages_http as over_http  # noqa: E402
from ui_road_fields import act, fill  # noqa: E402
from ui_road_queries import only_one_may, users_read  # noqa: E402
from ui_road_records import as_other  # noqa: E402

# Names in the escapes of their Japanese: the library "予定表" (schedule), its fields "件名"
# (subject), "予定日" (day), "区分" (kind) with the choices "甲", "乙", "丙", "金額" (amount)
# and "税込" (with tax, the amount times 1.1), the view "一覧" (list), the calendar view
# "月別" (by month), the category view "区分別" (by kind) and the form view "入力画面" (entry
# form).
LIBRARY = "\u4e88\u5b9a\u8868"
SUBJECT, DAY, KIND, AMOUNT, TAXED = "\u4ef6\u540d", "\u4e88\u5b9a\u65e5", "\u533a\u5206", "\u91d1\u984d", "\u7a0e\u8fbc"
KINDS = ["\u7532", "\u4e59", "\u4e19"]
LIST_VIEW, CALENDAR_VIEW, CATEGORY_VIEW = "\u4e00\u89a7", "\u6708\u5225", "\u533a\u5206\u5225"
# The condition format's name, "負" (negative).
NEGATIVE = "\u8ca0"
FORM_VIEW = "\u5165\u529b\u753b\u9762"
# "このビューを使う権限がありません" (you may not use this view): the words of refusal 13751.
VIEW_DENIED = "\u3053\u306e\u30d3\u30e5\u30fc\u3092\u4f7f\u3046\u6a29\u9650\u304c\u3042\u308a\u307e\u305b\u3093"
# The divider's memo: a script that would set a global, and one that an attribute would run.
MEMO = "<b>\u5fc5\u305a</b><script>window.__memoRan = 1</script><img src=x onerror=\"window.__memoRan = 2\">"

# The calendars start at a fixed month (a leap February on a Thursday, so that the grid shows
# days of January and March) and the list calendar shows three months from it.
START = datetime.date(2024, 2, 1)
MONTHS = 3
# Each record: (subject, day or None, kind or "", amount). The days lie on the edges of what each
# calendar shows: the grid's first Sunday and the Saturday after the last day, the days just
# outside, the 1st and the last of each month, the same month a year before, several on a day.
RECORDS = [
    ("a", datetime.date(2024, 1, 27), KINDS[0], 10),
    ("b", datetime.date(2024, 1, 28), KINDS[1], -5),
    ("c", datetime.date(2024, 1, 31), KINDS[2], 0),
    ("d", datetime.date(2024, 2, 1), KINDS[0], -120),
    ("e", datetime.date(2024, 2, 1), "", 35),
    ("f", datetime.date(2024, 2, 14), KINDS[1], 7),
    ("g", datetime.date(2024, 2, 29), KINDS[0], -1),
    ("h", datetime.date(2024, 2, 29), KINDS[2], 99),
    ("i", datetime.date(2024, 3, 1), KINDS[1], 0),
    ("j", datetime.date(2024, 3, 2), KINDS[0], -3000),
    ("k", datetime.date(2024, 3, 3), KINDS[2], 12),
    ("l", datetime.date(2024, 3, 31), "", -8),
    ("m", datetime.date(2024, 4, 1), KINDS[1], 41),
    ("n", datetime.date(2024, 4, 30), KINDS[0], 5),
    ("o", datetime.date(2024, 5, 1), KINDS[2], -2),
    ("p", datetime.date(2023, 2, 14), KINDS[1], 6),
    ("q", None, KINDS[0], -7),
    ("r", None, "", 8),
    ("s", datetime.date(2024, 2, 14), KINDS[2], -40),
]
RED, BOLD = "rgb(255, 0, 0)", "700"
# The coloured and widened column: its colour as the format page takes it and as computed.
COLOUR, COLOUR_SHOWN, WIDTH = "#0000ff", "rgb(0, 0, 255)", 240


# ---- python3's reading of the records: what each page must show ----

def grid_days(month):
    """The days of the month grid of month (a date of it): whole weeks from Sunday."""
    weeks = calendar.Calendar(firstweekday=calendar.SUNDAY).monthdatescalendar(month.year, month.month)
    return [day for week in weeks for day in week]


def filed(days, dates):
    """{day: sorted record numbers} for each of days, from {record number: day or None}."""
    by_day = {day: [] for day in days}
    for rid, day in dates.items():
        if day in by_day:
            by_day[day].append(rid)
    return {day: sorted(rids) for day, rids in by_day.items()}


def list_days(start, months):
    """Every day of months months from the month of start."""
    days, year, month = [], start.year, start.month
    for _ in range(months):
        days += [datetime.date(year, month, d) for d in range(1, calendar.monthrange(year, month)[1] + 1)]
        year, month = (year + 1, 1) if month == 12 else (year, month + 1)
    return days


def next_month(day):
    return (day.replace(day=28) + datetime.timedelta(days=4)).replace(day=1)


# ---- the library, over HTTP ----

def setup_over_http(owner):
    """The library, its computed field and RECORDS, made by owner (a logged-in Visitor) through
    the pages. Returns {"did", "f": {name: field id}, "records": {record number: RECORDS row}}."""
    def refused(what, answer):
        raise SystemExit("%s: %r" % (what, over_http.code_of(answer) or answer["text"][:300]))

    did = over_http.create_library(owner, LIBRARY, [(SUBJECT, "String"), (DAY, "Date"), (AMOUNT, "Number")])
    f = {row[2]: row[0] for row in over_http.field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])}
    answer = over_http.add_field(owner, did, {"Type": "Calc", "Name": TAXED, "CalcType": "Operation",
                                              "Operand1": f[AMOUNT], "Operator": "Multi", "Number2": "1.1",
                                              "Decimal": "0"})
    f[TAXED] = over_http.number_in(answer["location"], "added")
    if f[TAXED] is None:
        refused("field %s not added" % TAXED, answer)
    # The kind after the computed amount, which thus stands right after the amount it reads.
    answer = over_http.add_field(owner, did, {"Type": "Select", "Name": KIND, "Options": "\n".join(KINDS)})
    f[KIND] = over_http.number_in(answer["location"], "added")
    if f[KIND] is None:
        refused("field %s not added" % KIND, answer)
    shown = over_http.form_fields(owner.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
    records = {}
    for row in RECORDS:
        subject, day, kind, amount = row
        values = {f[SUBJECT]: subject, f[AMOUNT]: str(amount), f[KIND]: kind}
        values.update({"%d.Year" % f[DAY]: str(day.year) if day else "", "%d.Month" % f[DAY]: str(day.month) if day else "",
                       "%d.Day" % f[DAY]: str(day.day) if day else ""})
        rid, answer = over_http.add_record(owner, did, values, shown)
        if rid is None:
            refused("record %s not added" % subject, answer)
        records[rid] = row
    return {"did": did, "f": f, "records": records}


# ---- the browser ----

def linted(road):
    """Passes the page shown through xmllint the first time its kind (the page and the names of
    its arguments) is shown; the recorded steps lint theirs anyway, these are the pages between."""
    args = urllib.parse.parse_qs(urllib.parse.urlsplit(road.page.evaluate("location.href")).query)
    kind = "-".join([args.get("page", [""])[0]] + sorted(name for name in args if name != "page"))
    if args.get("page") and kind not in road.linted:
        road.linted.add(kind)
        road.lint("lint-" + kind, road.fetched())


def visit(road, query):
    road.open(query)
    linted(road)


def click(road, selector):
    act(road, "document.querySelector(%s).click()" % json.dumps(selector))
    linted(road)


def location_number(road, name):
    found = re.search(r"[?&]%s=(\d+)" % name, road.page.evaluate("location.href"))
    return int(found.group(1)) if found else None


def columns_of(road):
    """The field ids of the view's columns on its edit page, in their order."""
    return road.page.evaluate("[...document.querySelectorAll('#ve_columns tr.ve-column')].map(r => +r.id.replace('ve_column', ''))")


def heads(road):
    """The field ids of the list's column heads, in their order."""
    return road.page.evaluate("[...document.querySelectorAll('th[id^=tv_head]')].map(h => +h.id.replace('tv_head', ''))")


def text_styles(road, fid):
    """{record number: (colour, weight, width)} of the list's cells of field fid: the colour and
    weight the DevTools protocol computes for the element holding the cell's text (what the
    reader sees), and the cell's width."""
    road.page.evaluate("""document.querySelectorAll('[data-road-text]').forEach(e => delete e.dataset.roadText);
      document.querySelectorAll('td[id^="record-value-%d-"]').forEach(c => {
        const walker = document.createTreeWalker(c, NodeFilter.SHOW_TEXT, n => n.data.trim() ? 1 : 3);
        const text = walker.nextNode();
        (text ? text.parentElement : c).dataset.roadText = c.id.split('-')[3] + ' ' + c.getBoundingClientRect().width;
      })""" % fid)
    document = road.page.send("DOM.getDocument", {"depth": 0})
    nodes = road.page.send("DOM.querySelectorAll", {"nodeId": document["root"]["nodeId"],
                                                     "selector": "[data-road-text]"})["nodeIds"]
    styles = {}
    for node in nodes:
        attributes = road.page.send("DOM.getAttributes", {"nodeId": node})["attributes"]
        rid, width = dict(zip(attributes[::2], attributes[1::2]))["data-road-text"].split()
        computed = {p["name"]: p["value"] for p in road.page.send("CSS.getComputedStyleForNode", {"nodeId": node})["computedStyle"]}
        styles[int(rid)] = (computed.get("color"), computed.get("font-weight"), float(width))
    return styles


def check_negatives(road, s, where):
    """The amounts below 0, and only those, red and bold on the page shown."""
    styles = text_styles(road, s["f"][AMOUNT])
    amounts = {rid: row[3] for rid, row in s["records"].items()}
    road.expect(sorted(styles) == sorted(amounts), "%s shows the amounts of %r" % (where, sorted(styles)))
    wrong = {rid: style[:2] for rid, style in styles.items()
             if (style[0] == RED and style[1] == BOLD) != (amounts.get(rid, 0) < 0) or
             (style[0] == RED) != (style[1] == BOLD)}
    road.expect(not wrong, "%s: amounts red and bold exactly when below 0, not %r" % (where, wrong))
    return styles


def new_view(road, s, name):
    """A view added by name on the view list, reached from the library's list; its number."""
    visit(road, "page=DBView&DID=%d" % s["did"])
    click(road, "#tv_views")
    fill(road, "#vl_addform", {"Name": name})
    click(road, "#vl_add")
    vid = location_number(road, "VID")
    road.expect(vid is not None and "DBViewEdit" in road.page.evaluate("location.href"),
                "the view %s was not added: %r" % (name, road.text()[:300]))
    return vid or 0


def add_columns(road, fids):
    """Ticks the columns fids on the view's edit page and adds them."""
    road.page.evaluate("for (const fid of %s) document.querySelector('#ve_add' + fid).checked = true" % json.dumps(fids))
    click(road, "#ve_addcolumns")


def list_view(road, s):
    """A view of three columns in an order other than the fields': the amount added first, the
    subject and the day after it, the day then moved up one place."""
    f = s["f"]
    vid = new_view(road, s, LIST_VIEW)
    road.record("view-added")
    add_columns(road, [f[AMOUNT]])
    add_columns(road, [f[SUBJECT], f[DAY]])
    road.expect(columns_of(road) == [f[AMOUNT], f[SUBJECT], f[DAY]], "columns added: %r" % columns_of(road))
    click(road, "#ve_up%d" % f[DAY])
    order = [f[AMOUNT], f[DAY], f[SUBJECT]]
    road.expect(columns_of(road) == order, "the day moved up: %r" % columns_of(road))
    road.record("view-columns")
    # The subject's column coloured and widened, on the format page reached from the view list.
    visit(road, "page=DBViewList&DID=%d" % s["did"])
    click(road, "#vl_format%d" % vid)
    road.page.evaluate("document.querySelector('#vf_pick%d').checked = true" % f[SUBJECT])
    click(road, "#vf_choose")
    fill(road, "#vf_form", {"Width": str(WIDTH), "Color": COLOUR})
    road.record("view-format")
    click(road, "#vf_save")
    road.expect(road.page.evaluate("!!document.querySelector('#vf_done')") and
                road.page.evaluate("document.querySelector('#vf_color').value") == COLOUR,
                "the column's format was not saved: %r" % road.text()[:300])
    # The amount's condition format, on the page reached from the view list.
    visit(road, "page=DBViewList&DID=%d" % s["did"])
    click(road, "#vl_cond%d" % vid)
    click(road, "#vc_col%d" % f[AMOUNT])
    fill(road, "#vc_form", {"Name": NEGATIVE, "Expr": "LT", "Value": "0", "Color": "red", "Bold": True})
    road.record("view-condition-form")
    click(road, "#vc_save")
    listed = road.page.evaluate("[...document.querySelectorAll('#vc_conds tr.vc-cond')].map(r => r.innerText)")
    road.expect(len(listed) == 1 and NEGATIVE in listed[0], "the condition format is not listed: %r" % listed)
    road.record("view-condition-saved")
    visit(road, "page=DBView&DID=%d&VID=%d" % (s["did"], vid))
    road.expect(heads(road) == order, "the view's list shows the columns %r, not %r" % (heads(road), order))
    rids = sorted(s["records"])
    for fid, colour, widened in ((f[SUBJECT], COLOUR_SHOWN, True), (f[DAY], None, False)):
        styles = text_styles(road, fid)
        road.expect(sorted(styles) == rids, "column %d shows records %r" % (fid, sorted(styles)))
        wrong = {rid: style for rid, style in styles.items()
                 if (style[0] == COLOUR_SHOWN) != (colour is not None) or (style[2] >= WIDTH) != widened}
        road.expect(not wrong, "column %d: colour and width (%s, at least %d wide: %s) not kept by %r"
                    % (fid, COLOUR_SHOWN, WIDTH, widened, wrong))
    check_negatives(road, s, "the view's list")
    road.record("view-list")
    return vid


def grid_shown(road):
    """{day: record numbers} of the month grid shown, by its day cells ("tv_dYYYY-MM-DD")."""
    cells = road.page.evaluate("""Object.fromEntries([...document.querySelectorAll('#tv_grid td.tv-day')].map(c =>
        [c.id.replace('tv_d', ''), [...c.querySelectorAll('a.tv-entrylink')].map(a => +a.textContent)]))""")
    return {datetime.date(*map(int, day.split("-"))): rids for day, rids in cells.items()}


def months_shown(road, day_fid):
    """[(heading, [(record number, day shown)])] of the list calendar shown, month by month."""
    months = road.page.evaluate("""[...document.querySelectorAll('table.tv-callist')].map(t => [
        (document.querySelector('#tv_month' + t.id.replace('tv_callist', '')) || {}).textContent,
        [...t.querySelectorAll('td.tv-rnumber')].map(c => [+c.innerText,
            (document.querySelector('#record-value-%d-' + c.innerText.trim()) || {}).innerText || ''])])""" % day_fid)
    return [(heading, [(rid, text) for rid, text in rows]) for heading, rows in months]


# "月火水木金土日": the weekdays as a date column writes them, Monday first as python3 counts.
WEEKDAYS = "\u6708\u706b\u6c34\u6728\u91d1\u571f\u65e5"


def says_day(text, day):
    """Whether a date cell's text names day: "2024/2/1", or "2月 1日" with the weekday "(木)"."""
    found = re.search(r"(\d+)/(\d+)/(\d+)", text)
    if found:
        return tuple(map(int, found.groups())) == (day.year, day.month, day.day)
    found = re.search(r"(\d+)\u6708\s*(\d+)\u65e5(?:\s*\((.)\))?", text)
    return bool(found) and (int(found.group(1)), int(found.group(2))) == (day.month, day.day) and \
        found.group(3) in (None, WEEKDAYS[day.weekday()])


def calendar_view(road, s):
    """A calendar view by the day, from February 2024 on for three months: the month grid, the
    next month's and the list calendar hold what python3 files under each day."""
    did, f = s["did"], s["f"]
    vid = new_view(road, s, CALENDAR_VIEW)
    add_columns(road, [f[SUBJECT], f[AMOUNT]])
    visit(road, "page=DBViewList&DID=%d" % did)
    click(road, "#vl_calendar%d" % vid)
    fill(road, "#vk_calform", {"DateFieldID": str(f[DAY]), "TitleFieldID": str(f[SUBJECT]), "DefaultCalendar": "month",
                               "Unit": str(MONTHS), "StartMonth": "pos", "StartPosYear": str(START.year),
                               "StartPosMonth": str(START.month)})
    road.record("calendar-settings")
    click(road, "#vk_savecalendar")
    road.expect(road.page.evaluate("!!document.querySelector('#vk_done')"),
                "the calendar settings were not saved: %r" % road.text()[:300])
    dates = {rid: row[1] for rid, row in s["records"].items()}
    visit(road, "page=DBView&DID=%d&VID=%d" % (did, vid))
    month = START
    for step in ("first", "next", "back"):
        want = filed(grid_days(month), dates)
        got = grid_shown(road)
        road.expect(got == want, "%s month grid of %s: python3 files %r, the page %r" % (
            step, month, {d: r for d, r in want.items() if got.get(d) != r},
            {d: r for d, r in got.items() if want.get(d) != r}))
        road.record("calendar-grid-%s" % step)
        if step == "first":
            click(road, "#tv_calnext")
            month = next_month(month)
        elif step == "next":
            click(road, "#tv_calprev")
            month = START
    # The list calendar of the view's months from the same month.
    click(road, "#tv_callist")
    days = list_days(START, MONTHS)
    by_day = filed(days, dates)
    want, year, number = [], START.year, START.month
    for _ in range(MONTHS):
        rows = [(rid, day) for day in days if (day.year, day.month) == (year, number) for rid in by_day[day]]
        want.append(("%d\u5e74%d\u6708" % (year, number), rows))
        year, number = (year + 1, 1) if number == 12 else (year, number + 1)
    got = months_shown(road, f[DAY])
    road.expect([(heading, [rid for rid, _ in rows]) for heading, rows in got] ==
                [(heading, [rid for rid, _ in rows]) for heading, rows in want] and
                all(says_day(text, dates[rid]) for _, rows in got for rid, text in rows),
                "the list calendar shows\n%r\npython3 files\n%r" % (got, want))
    road.record("calendar-list")
    return vid


def category_view(road, s):
    """A category view by kind: every record under its kind's heading, once."""
    did, f = s["did"], s["f"]
    vid = new_view(road, s, CATEGORY_VIEW)
    add_columns(road, [f[SUBJECT], f[AMOUNT]])
    visit(road, "page=DBViewList&DID=%d" % did)
    click(road, "#vl_calendar%d" % vid)
    fill(road, "#vk_catform", {"CategoryFID": str(f[KIND])})
    click(road, "#vk_savecategory")
    road.expect(road.page.evaluate("!!document.querySelector('#vk_done')"),
                "the category setting was not saved: %r" % road.text()[:300])
    visit(road, "page=DBView&DID=%d&VID=%d" % (did, vid))
    road.record("category")
    groups = road.page.evaluate("""(() => { const groups = [];
        for (const row of document.querySelectorAll('#tv_records tr')) {
          if (row.classList.contains('tv-group')) groups.push([row.innerText.trim(), []]);
          else if (row.querySelector('td.tv-rnumber') && groups.length)
            groups[groups.length - 1][1].push(+row.querySelector('td.tv-rnumber').innerText); }
        return groups; })()""")
    want = {}
    for rid, row in s["records"].items():
        want.setdefault(row[2], []).append(rid)
    # The records without a kind come under a heading of their own, whatever it says.
    got = {(name if name in KINDS else ""): sorted(rids) for name, rids in groups}
    road.expect(len(groups) == len(got) and got == {k: sorted(v) for k, v in want.items()},
                "the category page groups %r, python3 %r" % (groups, want))
    return vid


def entries_of(road):
    """The entries of the form view's edit page in their order: field ids, and "divider" rows as
    their entry ids (texts)."""
    return road.page.evaluate("""[...document.querySelectorAll('#fe_entries tr[id^=fe_entry]')].map(r => {
        const id = r.id.replace('fe_entry', ''); return r.classList.contains('fe-field') ? +id : id; })""")


def form_view(road, s):
    """A form view of the subject and the day side by side, a divider with a memo holding a
    script, and the amount: the record page lays them out so, and no script of the memo runs or
    reaches the page."""
    did, f = s["did"], s["f"]
    visit(road, "page=DBView&DID=%d" % did)
    click(road, "#tv_formviews")
    fill(road, "#fl_addform", {"Name": FORM_VIEW})
    click(road, "#fl_add")
    fvid = location_number(road, "FVID")
    road.expect(fvid is not None and "DBFormViewEdit" in road.page.evaluate("location.href"),
                "the form view was not added: %r" % road.text()[:300])
    for fid in (f[SUBJECT], f[DAY], "divider", f[AMOUNT]):
        if fid == "divider":
            click(road, "#fe_adddivider")
        else:
            # The list of fields to add; the form's other "AID"s are the entries it keeps.
            road.page.evaluate("document.querySelector('#fe_addfield').value = '%d'" % fid)
            click(road, "#fe_add")
    entries = entries_of(road)
    road.expect(len(entries) == 4 and entries[:2] == [f[SUBJECT], f[DAY]] and entries[3] == f[AMOUNT] and
                isinstance(entries[2], str), "the form view's entries: %r" % entries)
    divider = entries[2] if len(entries) == 4 else ""
    road.page.evaluate("document.querySelector('#fe_appose%d').checked = true" % f[DAY])
    click(road, "#fe_save")
    road.expect(road.page.evaluate("document.querySelector('#fe_appose%d').checked" % f[DAY]),
                "the day was not put beside the subject")
    fill(road, "#fe_divider%s" % divider, {"DividerType": "1", "MemoHtml": MEMO})
    road.record("form-view-edit")
    click(road, "#fe_savememo%s" % divider)
    stored = road.page.evaluate("(document.querySelector('#fe_memo%s') || {}).value" % divider) or ""
    road.expect("\u5fc5\u305a" in stored and "script" not in stored.lower() and "onerror" not in stored.lower(),
                "the memo is kept as %r" % stored)
    road.record("form-view-saved")

    rid = min(s["records"])
    visit(road, "page=DBRecord&DID=%d&RID=%d&FVID=%d" % (did, rid, fvid))
    boxes = road.page.evaluate("""Object.fromEntries([%d, %d, %d].map(fid => {
        const c = document.querySelector('#record-value-' + fid + '-%d'); if (!c) return [fid, null];
        const b = c.getBoundingClientRect(); return [fid, [b.left, b.top, b.right, b.bottom]]; }))"""
                               % (f[SUBJECT], f[DAY], f[AMOUNT], rid))
    subject, day, amount = (boxes.get(str(f[k])) for k in (SUBJECT, DAY, AMOUNT))
    road.expect(subject and day and amount and subject[1] == day[1] and subject[3] == day[3] and day[0] >= subject[2]
                and amount[1] >= subject[3], "the record page's boxes (left, top, right, bottom): %r" % boxes)
    memo = road.page.evaluate("""(() => { const d = document.querySelector('[id^=rec_divider]');
        return {text: d ? d.innerText : null, bold: d ? d.querySelectorAll('b').length : 0,
                ran: window.__memoRan === undefined ? null : window.__memoRan,
                scripts: [...document.scripts].filter(s => s.text.includes('__memoRan')).length,
                handlers: [...document.querySelectorAll('*')].filter(e => [...e.attributes].some(a =>
                    a.name.startsWith('on') && a.value.includes('__memoRan'))).length}; })()""")
    road.expect(memo["text"] is not None and "\u5fc5\u305a" in memo["text"] and memo["bold"] == 1,
                "the divider's memo is not shown: %r" % memo)
    road.expect(memo["ran"] is None and memo["scripts"] == 0 and memo["handlers"] == 0,
                "the memo's script reached the record page: %r" % memo)
    road.record("form-view-record")
    return fvid


def conversions(road, s):
    """The list view made a form view, and that one a view again: both keep its columns in their
    order, and the last keeps the subject's colour and the amount's condition format."""
    did, f, vid = s["did"], s["f"], s["list"]
    order = [f[AMOUNT], f[DAY], f[SUBJECT]]
    visit(road, "page=DBViewList&DID=%d" % did)
    fill(road, "#vl_view%d form:has(#vl_toform%d)" % (vid, vid), {"Name": LIST_VIEW + FORM_VIEW})
    click(road, "#vl_toform%d" % vid)
    fvid = location_number(road, "converted")
    road.expect(fvid is not None, "the view was not made a form view: %r" % road.text()[:300])
    road.record("view-to-form-view")
    visit(road, "page=DBFormViewEdit&DID=%d&FVID=%d" % (did, fvid or 0))
    road.expect(entries_of(road) == order, "the form view from the view has the entries %r, not %r" % (entries_of(road), order))
    visit(road, "page=DBFormViewList&DID=%d" % did)
    fill(road, "#fl_row%d form:has(#fl_toview%d)" % (fvid or 0, fvid or 0), {"Name": LIST_VIEW + "2"})
    click(road, "#fl_toview%d" % (fvid or 0))
    back = location_number(road, "converted")
    road.expect(back is not None, "the form view was not made a view: %r" % road.text()[:300])
    road.record("form-view-to-view")
    visit(road, "page=DBViewEdit&DID=%d&VID=%d" % (did, back or 0))
    road.expect(columns_of(road) == order, "the view from the form view has the columns %r, not %r" % (columns_of(road), order))
    visit(road, "page=DBView&DID=%d&VID=%d" % (did, back or 0))
    road.expect(heads(road) == order, "the view made back shows the columns %r" % heads(road))
    colours = {style[0] for style in text_styles(road, f[SUBJECT]).values()}
    road.expect(colours == {COLOUR_SHOWN}, "the view made back shows the subject in %r" % colours)
    check_negatives(road, s, "the view made back")
    road.record("view-made-back")


def denied_view(road, s, owner, other):
    """The view for its maker only: other, who may read the library, is refused it with 13751."""
    did, vid = s["did"], s["list"]
    users_read(road, s["owner"], did)
    visit(road, "page=DBViewList&DID=%d" % did)
    click(road, "#vl_rights%d" % vid)
    only_one_may(road, "#vl_rights", owner[0])
    road.record("view-rights")
    click(road, "#vl_saverights")
    road.expect("saved=1" in road.page.evaluate("location.href"), "the view's rights were not saved: %r" % road.text()[:300])

    def refused(road):
        visit(road, "page=DBView&DID=%d" % did)
        road.expect(road.page.evaluate("document.querySelectorAll('#tv_records td.tv-rnumber').length") > 0,
                    "the other user cannot read the library: %r" % road.text()[:300])
        visit(road, "page=DBView&DID=%d&VID=%d" % (did, vid))
        road.expect("13751" in road.text() and VIEW_DENIED in road.text() and
                    not road.page.evaluate("document.querySelectorAll('#tv_records td.tv-rnumber').length"),
                    "the other user was not refused the view: %r" % road.text()[:400])
        road.record("view-refused")
    as_other(road, owner, other, refused)


def field_order(road, s):
    """The order page, reached from the field list: the computed amount moved above the amount it
    reads is refused with 13870 naming both, and the order stays as it was."""
    did, f = s["did"], s["f"]
    visit(road, "page=DBFieldList&DID=%d" % did)
    click(road, "#tv_fieldorder")
    order = road.page.evaluate("[...document.querySelectorAll('#tv_fieldorder td.tv-fid')].map(c => +c.textContent)")
    road.expect(order == [f[SUBJECT], f[DAY], f[AMOUNT], f[TAXED], f[KIND]], "the order page shows %r" % order)
    road.record("field-order")
    # The refusal answers the POST: its bytes are those of the same form posted again.
    posted = road.page.evaluate("""(() => { const button = document.querySelector('#tv_up%d');
        return [...new FormData(button.form)].map(([k, v]) => [k, v]); })()""" % f[TAXED])
    click(road, "#tv_up%d" % f[TAXED])
    words = road.page.evaluate("(document.querySelector('#tv_message') || {}).textContent") or ""
    road.expect("13870" in road.text() and "\u300c%s\u300d" % TAXED in words and "\u300c%s\u300d" % AMOUNT in words,
                "the order putting %s before %s was not refused by name: %r" % (TAXED, AMOUNT, road.text()[:300]))
    road.record("field-order-refused")
    answer = road.fetched(posted)
    road.expect(b"13870" in answer, "the order posted again was not refused: %r" % answer[-300:])
    road.lint("field-order-refused-answer", answer)
    visit(road, "page=DBFieldOrder&DID=%d" % did)
    again = road.page.evaluate("[...document.querySelectorAll('#tv_fieldorder td.tv-fid')].map(c => +c.textContent)")
    road.expect(again == order, "the refused order changed it: %r" % again)


def walk_views(road, owner, other):
    road.page.send("DOM.enable")
    road.page.send("CSS.enable")
    road.linted = set()
    visitor = over_http.Visitor(road.base)
    visitor.login(*owner)
    s = dict(setup_over_http(visitor), owner=visitor)
    visit(road, "page=DBView&DID=%d" % s["did"])
    road.record("views-library")
    s["list"] = list_view(road, s)
    calendar_view(road, s)
    category_view(road, s)
    form_view(road, s)
    conversions(road, s)
    denied_view(road, s, owner, other)
    field_order(road, s)


def main():
    # The road's driver imports this stage, so its driver is taken only when the stage runs alone.
    from ui_road_browser import drive_alone
    return drive_alone("ui-road-views-", walk_views)


if __name__ == "__main__":
    sys.exit(main())
