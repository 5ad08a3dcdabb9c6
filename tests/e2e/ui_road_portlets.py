"""The portlet stage of the browser road: a user new to the installation makes, from his
library's page, a view portlet and a totaling portlet and opens their previews; a browser without
a login then opens the access addresses the pages show and sees the records and the total, and a
wrong key shows nothing of the library.

    walk_portlets(road, owner, other)

owner and other are (account, password) of users the administrator added, whose login the
browser holds for owner. Over HTTP, as owner, the stage makes a library that only its manager may
read, with a title field, three records and a totaling that counts them by title. In the
browser, then: from the library's list to its portlets, a view portlet and a totaling portlet
added through the form, each page showing its access string and preview, which is opened; the
list shows both. With the browser's cookies cleared (no login), the access addresses show the
records and the count, the library's own list does not, and a wrong key gets the error page
without anything of the library. Every page shown is recorded (screenshot, bytes, xmllint).

Run alone (tests/e2e/ui_portlets_browser_slow_test.cc):

    ui_road_portlets.py BASE_URL OUT_DIR ACCOUNT PASSWORD OTHER_ACCOUNT OTHER_PASSWORD

on an empty program directory: the first visit and both users are set up over HTTP, ACCOUNT logs
in through the login form and the stage is walked; prints "ok: N steps" and exits 0, or prints
what failed and exits 1.
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import field_pages_http as over_http  # noqa: E402
from ui_road_fields import fill  # noqa: E402
from ui_road_views import click, location_number, visit  # noqa: E402

LIBRARY = "\u30dd\u30fc\u30c8\u30ec\u30c3\u30c8\u306e\u5e33\u7c3f"  # the library's name
TITLES = ["\u6700\u521d\u306e\u8a18\u9332-4411", "\u6b21\u306e\u8a18\u9332-4412", "<b>&-4413"]


def shown(road, selector):
    return road.page.evaluate("!!document.querySelector(%r)" % selector)


def add_portlet(road, did, values, name):
    """From the portlet list, a portlet added through its form; its id, access string and preview."""
    visit(road, "page=DBPortletList&DID=%d" % did)
    click(road, "#gp_add")
    fill(road, "#pe_form", values)
    road.submit("#pe_form")
    gpid = location_number(road, "GPID")
    road.expect(gpid is not None and shown(road, "#pe_saved"), "the %s portlet was not saved: %r" % (name, road.text()[:300]))
    road.record("portlets-%s-made" % name)
    access = road.page.evaluate("(document.querySelector('#pe_accessstring') || {}).textContent") or ""
    preview = road.page.evaluate("(document.querySelector('#pe_preview') || {getAttribute: () => ''}).getAttribute('href')") or ""
    road.expect(re.fullmatch(r"page=PLM\w*View&did=%d&key=[0-9a-z]{33}" % did, access) is not None,
                "the %s portlet's access string: %r" % (name, access))
    road.expect(preview.endswith("?" + access + "&preview=1"), "the %s portlet's preview: %r" % (name, preview))
    return gpid or 0, access, preview


def as_guest(road, pages):
    """pages(road) walked in a browser without a login (no cookie), whose cookies come back after."""
    kept = [{k: c[k] for k in ("name", "value", "domain", "path", "secure", "httpOnly") if k in c}
            for c in road.page.send("Network.getAllCookies")["cookies"]]
    road.page.send("Network.clearBrowserCookies")
    pages(road)
    road.page.send("Network.clearBrowserCookies")
    road.page.send("Network.setCookies", {"cookies": kept})


def walk_portlets(road, owner, other):
    road.linted = set()
    visitor = over_http.Visitor(road.base)
    visitor.login(*owner)
    did = over_http.create_library(visitor, LIBRARY, [("title", "String")])
    fid = over_http.field_rows(visitor.get("page=DBFieldList&DID=%d" % did)["text"])[0][0]
    for title in TITLES:
        rid, answer = over_http.add_record(visitor, did, {fid: title})
        road.expect(rid is not None, "record %r not added: %r" % (title, over_http.code_of(answer)))
    answer = visitor.post({"page": "DBTotalingEdit", "CSRFTicket": visitor.ticket(), "rw": "in", "DID": did,
                           "Type": "Count", "Name": "count", "SubFID1": fid, "SID": "s"})
    tid = over_http.number_in(answer["location"], "saved")
    road.expect(tid is not None, "the totaling was not added: %r" % over_http.code_of(answer))
    # Only the library's manager may read it: what a visitor sees comes by the portlet's key.
    answer = visitor.post({"page": "DBLibraryRights", "CSRFTicket": visitor.ticket(), "rw": "in", "DID": did, "FID": 0,
                           "Key": "All", "op": "set"})
    road.expect("saved=1" in answer["location"], "the library's rights were not set: %r" % over_http.code_of(answer))

    # The portlets from the library's page.
    visit(road, "page=DBView&DID=%d" % did)
    click(road, "#tv_portlets")
    road.expect(shown(road, "#gp_portlets"), "the library's page does not lead to its portlets")
    view, view_access, view_preview = add_portlet(road, did, {"Name": "board", "Type": "view", "Rows": "10"}, "view")
    road.open(view_preview.split("?", 1)[1] if "?" in view_preview else "page=PLMView")
    road.expect(shown(road, "#gp_preview") and all(t in road.text() for t in TITLES),
                "the view portlet's preview: %r" % road.text()[:300])
    road.record("portlets-view-preview")
    total, total_access, total_preview = add_portlet(road, did, {"Name": "counts", "Type": "totaling", "TID": str(tid or 0)},
                                                     "totaling")
    road.open(total_preview.split("?", 1)[1] if "?" in total_preview else "page=PLMTotalingView")
    count = road.page.evaluate("(document.querySelector('#tv_total') || {}).textContent")
    road.expect(shown(road, "#gp_preview") and count == "3", "the totaling portlet's preview counts %r" % count)
    road.record("portlets-totaling-preview")
    visit(road, "page=DBPortletList&DID=%d" % did)
    listed = road.page.evaluate("[...document.querySelectorAll('td.gp-access')].map(c => c.textContent)")
    road.expect(listed == [view_access, total_access], "the portlet list shows %r" % listed)
    road.record("portlets-listed")

    def visitor_pages(road):
        road.open(view_access)
        road.expect(all(t in road.text() for t in TITLES) and not shown(road, "#gp_preview"),
                    "the view portlet without a login: %r" % road.text()[:300])
        road.record("portlets-view-by-key")
        road.open(total_access)
        count = road.page.evaluate("(document.querySelector('#tv_total') || {}).textContent")
        road.expect(count == "3", "the totaling portlet without a login counts %r" % count)
        road.record("portlets-totaling-by-key")
        road.open("page=DBView&DID=%d" % did)
        road.expect(not any(t in road.text() for t in TITLES), "the library's own list opens without a login")
        road.open(view_access[:-4] + "zzzz")
        text = road.text()
        road.expect("501" in text and LIBRARY not in text and not any(t in text for t in TITLES),
                    "a wrong key shows %r" % text[:300])
        road.record("portlets-wrong-key")
    as_guest(road, visitor_pages)
    road.open("page=DBIndex")
    road.expect(owner[0] in road.text(), "the browser's own login did not come back: %r" % road.text()[:200])


def main():
    # The road's driver imports this stage, so its driver is taken only when the stage runs alone.
    from field_pages_http import install
    from ui_road_browser import drive
    from ui_road_records import login
    base, out, account, password, other_account, other_password = sys.argv[1:7]
    install(base, [(account, password), (other_account, other_password)])

    def walker(road):
        login(road, account, password)
        walk_portlets(road, (account, password), (other_account, other_password))
    return drive(base, out, "ui-road-portlets-", walker)


if __name__ == "__main__":
    sys.exit(main())
