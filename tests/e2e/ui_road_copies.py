"""The copy stage of the browser road: a user new to the installation duplicates fields of a
library.

    walk_copies(road, owner, other)

owner is (account, password) of a user the administrator added, whose login the browser holds;
other is not used by this stage. Over HTTP, as owner, the stage makes a library with a quantity,
a required item and twice the quantity, a view and two form views, and records
(field_duplicate_http.make_library). In the browser, then: from the library's list to its field
list, where the duplicate buttons copy the Calc field and the required String field; each
duplicate is listed last and named in the notice; the list of records shows the Calc duplicate
with its source's value in every record; every form view's record form offers the required
duplicate, a record saved through one form view shows the duplicate's value on the record page
of every form view. Every page shown is recorded (screenshot, bytes, xmllint).

Run alone (tests/e2e/ui_copies_browser_test.cc):

    ui_road_copies.py BASE_URL OUT_DIR ACCOUNT PASSWORD OTHER_ACCOUNT OTHER_PASSWORD

on an empty program directory: the first visit and both users are set up over HTTP, ACCOUNT
logs in through the login form and the stage is walked; prints "ok: N steps" and exits 0, or
prints what failed and exits 1.
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import field_pages_http as over_http  # noqa: E402
from field_duplicate_http import ENTRY_FORM, ITEM, QTY, TWICE, make_library  # noqa: E402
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


def walk_copies(road, owner, other):
    road.linted = set()
    visitor = over_http.Visitor(road.base)
    visitor.login(*owner)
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


def main():
    # The road's driver imports this stage, so its driver is taken only when the stage runs alone.
    from ui_road_browser import drive_alone
    return drive_alone("ui-road-copies-", walk_copies)


if __name__ == "__main__":
    sys.exit(main())
