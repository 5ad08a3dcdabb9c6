"""The copy stage of the browser road: a user new to the installation duplicates fields of a
library and copies records from one library into another.

    walk_copies(road, owner, other)

owner is (account, password) of a user the administrator added, whose login the browser holds;
other is not used by this stage. Over HTTP, as owner, the stage makes a library with a quantity,
a required item and twice the quantity, a view and two form views, and records
(field_duplicate_http.make_library). In the browser, then: from the library's list to its field
list, where the duplicate buttons copy the Calc field and the required String field; each
duplicate is listed last and named in the notice; the list of records shows the Calc duplicate
with its source's value in every record; every form view's record form offers the required
duplicate, a record saved through one form view shows the duplicate's value on the record page
of every form view.

Then, again over HTTP, a library with a Number, a Date, a String, a URL with alias and a File
field, 30 records each with an attachment and a query keeping 25 of them, and a library with
Text, String, Number, URL and File fields. In the browser: a copy from the first into the second
defined from the library's page, run over the query in steps of 10, 10 and 5 records (ten
attachments end a step), each step showing the count and the values left empty; the
destination's list shows the values as python3 converts them (a count that is no number left
empty), and each attachment downloads as it was uploaded. Every page shown is recorded
(screenshot, bytes, xmllint).

Run alone (tests/e2e/ui_copies_browser_test.cc):

    ui_road_copies.py BASE_URL OUT_DIR ACCOUNT PASSWORD OTHER_ACCOUNT OTHER_PASSWORD

on an empty program directory: the first visit and both users are set up over HTTP, ACCOUNT
logs in through the login form and the stage is walked; prints "ok: N steps" and exits 0, or
prints what failed and exits 1.
"""
import base64
import datetime
import json
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import field_pages_http as over_http  # noqa: E402
from field_duplicate_http import ENTRY_FORM, ITEM, QTY, TWICE, make_library  # noqa: E402
from record_copy_pages_http import multipart  # noqa: E402
from ui_road_records import fill  # noqa: E402
from ui_road_views import click, location_number, visit  # noqa: E402

# What is typed for the new record: its item, its quantity and the item's duplicate.
NEW_ITEM, NEW_QTY, NEW_COPY = "\u65b0", "21", "\u8907\u88fd\u3057\u305f\u5024"


def values_of(road, fid):
    """{record number: text} of the cells of field fid on the page shown."""
    return {int(rid): text for rid, text in road.page.evaluate(
        """[...document.querySelectorAll('td[id^="record-value-%d-"]')].map(c => [c.id.split('-')[3], c.innerText.trim()])"""
        % fid)}


def duplicate(road, s, source):
    """The duplicate button of field source pressed on the field list, reached from the library's
    list; the duplicate's id."""
    did, f = s["did"], s["f"]
    visit(road, "page=DBView&DID=%d" % did)
    click(road, "#tv_design")
    before = road.page.evaluate("[...document.querySelectorAll('#tv_fields td.tv-fid')].map(c => +c.textContent)")
    click(road, "#tv_copy%d" % f[source])
    copy = location_number(road, "copied")
    notice = road.page.evaluate("(document.querySelector('#tv_copied') || {}).textContent") or ""
    road.expect(copy is not None and "\u300c%s - 1\u300d" % source in notice,
                "%s was not duplicated: %r" % (source, road.text()[:300]))
    rows = road.page.evaluate("""[...document.querySelectorAll('#tv_fields tr[data-type]')].map(r =>
        [+r.querySelector('td.tv-fid').textContent, r.dataset.type, r.querySelector('td.tv-fieldname').textContent])""")
    kinds = {row[0]: row[1] for row in rows}
    road.expect([row[0] for row in rows] == before + [copy] and rows[-1][1:] == [kinds.get(f[source]), source + " - 1"],
                "the field list after duplicating %s: %r" % (source, rows))
    road.record("copies-duplicated-%s" % ("calc" if source == TWICE else "string"))
    return copy or 0


def field_copies(road, visitor):
    """The Calc field and the required String field duplicated on the field list."""
    s = make_library(visitor)
    did, f = s["did"], s["f"]
    visit(road, "page=DBFieldList&DID=%d" % did)
    road.record("copies-field-list")
    copies = {source: duplicate(road, s, source) for source in (TWICE, ITEM)}

    # The Calc duplicate is computed for every record already there; the String one starts empty.
    visit(road, "page=DBView&DID=%d" % did)
    twice, copied, items = values_of(road, f[TWICE]), values_of(road, copies[TWICE]), values_of(road, copies[ITEM])
    road.expect(twice and copied == twice and all(re.match(r"-?\d", v) for v in twice.values()),
                "the Calc duplicate shows %r, its source %r" % (copied, twice))
    road.expect(sorted(items) == sorted(twice) and not any(items.values()), "the String duplicate shows %r" % items)
    road.record("copies-records")

    # Every form view's record form asks for the required duplicate; a record saved through the
    # entry form shows its values on the record page of every form view.
    for name, fvid in s["forms"].items():
        visit(road, "page=DBRecordEdit&DID=%d&FVID=%d" % (did, fvid))
        road.expect(road.page.evaluate("!!document.querySelector('#tv_recordform [name=\"%d\"]')" % copies[ITEM]),
                    "the record form of %s has no %s - 1" % (name, ITEM))
    visit(road, "page=DBRecordEdit&DID=%d&FVID=%d" % (did, s["forms"][ENTRY_FORM]))
    fill(road, {str(f[ITEM]): NEW_ITEM, str(f[QTY]): NEW_QTY, str(copies[ITEM]): NEW_COPY})
    road.record("copies-record-form")
    road.submit("#tv_recordform")
    rid = location_number(road, "RID")
    road.expect(rid, "the record was not saved: %r" % road.text()[:300])
    rid = rid or 0
    for name, fvid in s["forms"].items():
        visit(road, "page=DBRecord&DID=%d&RID=%d&FVID=%d" % (did, rid, fvid))
        shown = {fid: (road.page.evaluate("(document.querySelector('#record-value-%d-%d') || {}).innerText" % (fid, rid))
                       or "").strip() for fid in (copies[ITEM], copies[TWICE])}
        road.expect(shown[copies[ITEM]] == NEW_COPY, "%s shows the String duplicate as %r" % (name, shown[copies[ITEM]]))
        if name == ENTRY_FORM:
            road.expect(shown[copies[TWICE]] == "%.1f" % (2 * float(NEW_QTY)),
                        "%s shows the Calc duplicate as %r" % (name, shown[copies[TWICE]]))
        road.record("copies-record-%d" % fvid)


# ---- the record copy ----

# The libraries "発注" (orders) with "金額" (an amount, 2 decimals), "納期" (a day), "数" (a
# number typed as text), "リンク" (a link with an alias) and "添付" (an attachment), and "保管"
# (kept) with "金額文" (the amount as text), "納期文" (the day as text), "数値" (a number),
# "リンク" and "添付". The query "大口" (large) keeps the amounts from the sixth record's on.
SOURCE, DESTINATION, QUERY = "\u767a\u6ce8", "\u4fdd\u7ba1", "\u5927\u53e3"
AMOUNT, DUE, COUNT, LINK, FILE = "\u91d1\u984d", "\u7d0d\u671f", "\u6570", "\u30ea\u30f3\u30af", "\u6dfb\u4ed8"
AMOUNT_TEXT, DUE_TEXT, NUMBER = "\u91d1\u984d\u6587", "\u7d0d\u671f\u6587", "\u6570\u5024"
SOURCE_RECORDS = 30
LEAST = 6


def source_record(n):
    """Record n of the source: (amount, day, count text, link, alias, file name, bytes). Some
    counts are no number ("abc", "12abc"): their destination stays empty and is counted."""
    count = "abc" if n % 7 == 0 else ("%dabc" % n if n % 9 == 0 else str(n * 3))
    return (n * 41.5 + 0.25 * (n % 2), datetime.date(2010, 3, 5) + datetime.timedelta(days=n * 11), count,
            "http://example.com/item/%d?a=1&b=2" % n, "\u54c1%d" % n, "f%d.bin" % n, b"attachment %d\0\r\n\xff" % n)


def copy_libraries(visitor):
    """Both libraries, the source's records and its query, made by visitor over HTTP."""
    def added(did, settings):
        answer = over_http.add_field(visitor, did, settings)
        fid = over_http.number_in(answer["location"], "added")
        if fid is None:
            raise SystemExit("field %s not added: %r" % (settings["Name"], over_http.code_of(answer)))
        return fid
    src = over_http.create_library(visitor, SOURCE, [(DUE, "Date"), (COUNT, "String")])
    dest = over_http.create_library(visitor, DESTINATION, [(AMOUNT_TEXT, "Text"), (DUE_TEXT, "String")])
    s = {row[2]: row[0] for row in over_http.field_rows(visitor.get("page=DBFieldList&DID=%d" % src)["text"])}
    d = {row[2]: row[0] for row in over_http.field_rows(visitor.get("page=DBFieldList&DID=%d" % dest)["text"])}
    s[AMOUNT] = added(src, {"Type": "Number", "Name": AMOUNT, "Decimal": "2"})
    for did, f in ((src, s), (dest, d)):
        f[LINK] = added(did, {"Type": "URL", "Name": LINK, "Alias": "1"})
        f[FILE] = added(did, {"Type": "File", "Name": FILE})
    d[NUMBER] = added(dest, {"Type": "Number", "Name": NUMBER, "Decimal": "0"})
    for n in range(1, SOURCE_RECORDS + 1):
        # A form saves once: each record through a new showing.
        form = over_http.form_fields(visitor.get("page=DBRecordEdit&DID=%d" % src)["text"], "tv_recordform")
        amount, day, count, link, alias, name, data = source_record(n)
        typed = {str(s[AMOUNT]): "%.2f" % amount, "%d.Year" % s[DUE]: str(day.year), "%d.Month" % s[DUE]: str(day.month),
                 "%d.Day" % s[DUE]: str(day.day), str(s[COUNT]): count, str(s[LINK]): link, "%d_Alias" % s[LINK]: alias}
        typed = over_http.typed_moments([k for k, _ in form], typed)
        answer = multipart(visitor, [[k, typed.get(k, v)] for k, v in form], {str(s[FILE]): (name, data)})
        if over_http.number_in(answer["location"], "RID") is None:
            raise SystemExit("source record %d not added: %r" % (n, over_http.code_of(answer) or answer["text"][:300]))
    query_form = over_http.form_fields(visitor.get("page=DBQueryEdit&DID=%d" % src)["text"], "tv_queryform")
    answer = visitor.post([[k, {"Name": QUERY, "CC": "1", "FID0": str(s[AMOUNT])}.get(k, v)] for k, v in query_form] +
                          [["op", "redraw"]])
    query_form = over_http.form_fields(visitor.get(answer["location"].split("?", 1)[-1])["text"], "tv_queryform")
    answer = visitor.post([[k, {"Expr0": "GE", "Text0": "%.2f" % source_record(LEAST)[0]}.get(k, v)] for k, v in query_form]
                          + [["op", "save"]])
    qid = over_http.number_in(answer["location"], "saved")
    if qid is None:
        raise SystemExit("the query was not saved: %r" % (over_http.code_of(answer) or answer["text"][:300]))
    return {"src": src, "dest": dest, "s": s, "d": d, "qid": qid}


def record_copy(road, visitor):
    """A copy defined on the pages from the source into the destination, run over the query's 25
    records in steps of 10, 10 and 5 (ten attachments end a step); the destination's list shows
    the values as python3 converts them and its downloads equal the uploads."""
    c = copy_libraries(visitor)
    src, dest, s, d = c["src"], c["dest"], c["s"], c["d"]
    visit(road, "page=DBView&DID=%d" % src)
    click(road, "#tv_copies")
    click(road, "#rc_add")
    road.page.evaluate("document.querySelector('#re_destdid').value = '%d'" % dest)
    click(road, "#re_choose")
    pairs = {s[AMOUNT]: d[AMOUNT_TEXT], s[DUE]: d[DUE_TEXT], s[COUNT]: d[NUMBER], s[LINK]: d[LINK], s[FILE]: d[FILE]}
    road.page.evaluate("""for (const [src, dest] of Object.entries(%s)) document.querySelector('#re_dest' + src).value = dest;
                          document.querySelector('#re_name').value = %s""" % (json.dumps(pairs), json.dumps(SOURCE + DESTINATION)))
    road.record("copy-definition")
    click(road, "#re_save")
    rcid = location_number(road, "saved")
    road.expect(rcid is not None, "the copy was not defined: %r" % road.text()[:300])
    road.record("copy-definitions")
    click(road, "#rc_run%d" % (rcid or 0))
    road.page.evaluate("document.querySelector('#rr_query').checked = true; document.querySelector('#rr_qid').value = '%d'" % c["qid"])
    road.record("copy-run")
    selected = [n for n in range(1, SOURCE_RECORDS + 1) if source_record(n)[0] >= source_record(LEAST)[0]]
    dropped = [n for n in selected if not source_record(n)[2].isdigit()]
    want_steps = [(k, len([n for n in dropped if n in selected[:k]])) for k in (10, 20, 25)]
    steps = []
    for button in ("#rr_start", "#rr_next", "#rr_next"):
        if not road.page.evaluate("!!document.querySelector(%s)" % json.dumps(button)):
            break
        click(road, button)
        steps.append((int(road.page.evaluate("(document.querySelector('#rr_count') || {}).textContent") or -1),
                      int(road.page.evaluate("(document.querySelector('#rr_dropped') || {}).textContent") or -1)))
        road.record("copy-step-%d" % len(steps))
    road.expect(len(selected) == 25 and steps == want_steps, "the steps show %r, not %r" % (steps, want_steps))
    road.expect(road.page.evaluate("!!document.querySelector('#rr_done') && !document.querySelector('#rr_next')"),
                "the run does not say it is finished: %r" % road.text()[-300:])

    # The destination's list: python3's texts of the amount and the day, the count's number or
    # nothing, the link with its alias, the attachment's name; each download the upload's bytes.
    visit(road, "page=DBView&DID=%d" % dest)
    road.page.evaluate("document.querySelector('#tv_records').scrollIntoView()")
    road.record("copy-destination")
    shown = []
    for _ in range(5):
        shown += road.page.evaluate("""[...document.querySelectorAll('#tv_records td.tv-rnumber')].map(c => {
            const rid = c.innerText.trim(), cell = fid => document.querySelector('#record-value-' + fid + '-' + rid);
            const link = cell(%d).querySelector('a'), file = cell(%d).querySelector('a');
            return [%s.map(fid => cell(fid).innerText.trim()), link ? link.href : '', file ? file.href : '']; })"""
                                    % (d[LINK], d[FILE], json.dumps([d[AMOUNT_TEXT], d[DUE_TEXT], d[NUMBER], d[LINK], d[FILE]])))
        if not road.page.evaluate("!!document.querySelector('#tv_next')"):
            break
        click(road, "#tv_next")
    got = sorted((tuple(texts), href) for texts, href, _ in shown)
    want = []
    for n in selected:
        amount, day, count, link, alias, name, _ = source_record(n)
        want.append((("%.2f" % amount, "%d/%d/%d" % (day.year, day.month, day.day), count if count.isdigit() else "",
                      alias, name), link))
    road.expect(got == sorted(want), "the destination lists\n%r\nnot\n%r" % (got[:3], sorted(want)[:3]))
    bodies = {}
    for _, _, href in shown:
        value = road.page.send("Runtime.evaluate", {"expression": """fetch(%s, {credentials: 'same-origin'})
            .then(r => r.arrayBuffer()).then(b => { let s = ''; for (const c of new Uint8Array(b)) s += String.fromCharCode(c);
            return btoa(s); })""" % json.dumps(href), "awaitPromise": True, "returnByValue": True})
        bodies[href] = base64.b64decode(value.get("result", {}).get("value") or "")
    road.expect(sorted(bodies.values()) == sorted(source_record(n)[6] for n in selected),
                "the downloads differ from the uploads")


def walk_copies(road, owner, other):
    road.linted = set()
    visitor = over_http.Visitor(road.base)
    visitor.login(*owner)
    field_copies(road, visitor)
    record_copy(road, visitor)


def main():
    # The road's driver imports this stage, so its driver is taken only when the stage runs alone.
    from ui_road_browser import drive_alone
    return drive_alone("ui-road-copies-", walk_copies)


if __name__ == "__main__":
    sys.exit(main())
