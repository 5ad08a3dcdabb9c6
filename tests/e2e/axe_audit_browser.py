"""The pages audited with axe-core's rules (installed from the npm registry by
tools/install-deps.sh into tools/axe/) in Debian's Chromium headless, at a desktop's size
(1280x800) and a phone's (390x844): no serious or critical finding (a form field without a
label, text with contrast under 4.5:1, a picture without text, a page without its language...).

    axe_audit_browser.py [--every-visitor] BASE_URL OUT_DIR [AXE_JS]

BASE_URL is lighttpd's root on a fresh installation; every store is made through the pages as
the screen-size walk makes them. The pages are those a crawl reaches from the top page over the
links of each page, as the library's manager, a user who only reads it, a guest and the
administrator, besides the forms below and the pages a CSV file's upload leads to (the column
choice of a merge into the library and the fields of a new library made of it): each page once, from the first visitor that reaches it;
with --every-visitor (the slow run) each visitor's own pages, one of each kind of address (its
page and the names of its arguments). At the phone's size no link in a table cell may be lower
than a finger's 44px. Prints the number of pages to audit, one line per size with the findings
counted by impact, every serious or critical finding with the elements it names, and
"ok: N pages" (exit 0), or what failed (exit 1). Screenshots of the library page at both sizes are kept in OUT_DIR
(library-desktop.png, library-phone.png: the README shows them), of a refused record form, and
of a totaling whose cross table is wider than the phone (checked to scroll there).
"""
import base64
import html
import json
import os
import re
import sys
import urllib.parse
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from field_pages_http import Visitor, code_of, expect, field_rows, number_in, verdict  # noqa: E402
from form_browser import stop_browser  # noqa: E402
from import_pages_http import csv_bytes, upload  # noqa: E402
from screen_sizes_browser import cookies_of, make_world, wait_loaded  # noqa: E402
from tag_cells_browser import Page, start_browser  # noqa: E402

SIZES = [("desktop", 1280, 800, False), ("phone", 390, 844, True)]
IMPACTS = ["critical", "serious", "moderate", "minor"]
FAILING = {"critical", "serious"}

# (who, query, name of its screenshot or None[, script]): the pages a team uses daily (the list on
# a middle page too, as its pager shows it), the record form new, filled and refused, and the
# administrator's menu. %(...)s are the walk's values; a script runs on the page loaded, and the
# page it leads to is audited.
REFUSE = ("document.querySelector('#tv_recordform [name=\"%(amount)s\"]').value = 'twelve';"
          "document.querySelector('#tv_recordform').submit();")
PAGES = [
    ("guest", "page=DBLogin", None),
    ("manager", "page=DBIndex", None),
    ("manager", "page=DBDatabaseAdd", None),
    ("manager", "page=DBView&DID=%(did)s", "library"),
    ("manager", "page=DBView&DID=%(did)s&PN=2", None),
    ("manager", "page=DBView&DID=%(did)s&VID=%(calendar)s", None),
    ("manager", "page=DBRecord&DID=%(did)s&RID=%(rid)s", None),
    ("manager", "page=DBRecordEdit&DID=%(did)s", None),
    ("manager", "page=DBRecordEdit&DID=%(did)s&RID=%(rid)s", None),
    ("manager", "page=DBRecordEdit&DID=%(did)s", "record-refused", REFUSE),
    ("manager", "page=DBSearchResult&DID=%(did)s&Text=%%E9%%80%%A3%%E7%%B5%%A1", None),
    ("manager", "page=DBTotalingList&DID=%(did)s", None),
    ("manager", "page=DBTotaling&DID=%(did)s&TID=%(tid)s", None),
    ("manager", "page=DBTotaling&DID=%(did)s&TID=%(cross)s", "totaling-cross"),
    ("admin", "page=DBAdmin", None),
]

# WCAG 2.x A and AA with axe's best practices; the findings trimmed to what a reader needs.
RUN = r"""axe.run(document, {runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa',
                                                        'best-practice']}, resultTypes: ['violations']})
  .then(r => JSON.stringify(r.violations.map(v => ({id: v.id, impact: v.impact, help: v.help,
      nodes: v.nodes.map(n => ({target: n.target.join(' '), summary: (n.failureSummary || '').slice(0, 200)}))}))))"""


# Addresses the crawl does not follow: downloads and other answers that are no page, and the
# links that end the visitor's login.
SKIPPED = re.compile(r"(?:^|&)(?:ct=1|_Logout=1|page=AjaxLogout)(?:&|$)", re.I)


def links_of(text):
    """The addresses of the program's own pages that a page links to, as queries."""
    found = []
    for href in re.findall(r'<a\s[^>]*?href="([^"]*)"', text):
        href = html.unescape(href)
        if not re.match(r"(?:db|/db|https?://[^/]*/db)?\?", href):
            continue
        query = href.split("?", 1)[1].split("#", 1)[0]
        if "page=" in query and not SKIPPED.search(query):
            found.append(query)
    return found


def kind_of(query, fine=True):
    """An address's kind: its page and the names of its arguments (fine), or its page alone."""
    args = urllib.parse.parse_qsl(query, keep_blank_values=True)
    page = [v for k, v in args if k.lower() == "page"]
    names = tuple(sorted({k.lower() for k, _ in args if k.lower() != "page"})) if fine else ()
    return ((page[0] if page else "").lower(), names)


def crawl(visitor, fine, limit=400):
    """The queries of the pages the visitor reaches from the top page, one of each kind, in the
    order they are reached."""
    seen, order, queue = set(), [], ["page=DBIndex"]
    while queue and len(order) < limit:
        query = queue.pop(0)
        kind = kind_of(query, fine)
        if kind in seen:
            continue
        seen.add(kind)
        answer = visitor.get(query)
        if answer["status"] != 200 or "text/html" not in answer["type"]:
            continue
        order.append(query)
        queue.extend(q for q in links_of(answer["text"]) if kind_of(q, fine) not in seen)
    return order


# At a phone's size the links in table cells shown, lower than a finger's 44px (as the other
# links and controls there are): their text, up to four.
SMALL_TABLE_LINKS = r"""[...document.querySelectorAll('td a[href], th a[href]')].filter(a => {
    const r = a.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && r.height < 43.5 && getComputedStyle(a).visibility !== 'hidden';
  }).slice(0, 4).map(a => a.textContent.trim().slice(0, 20) + ' ' + Math.round(a.getBoundingClientRect().height) + 'px')"""

# The tables that scroll sideways in their own box.
SCROLLING_TABLES = r"""[...document.querySelectorAll('table')].filter(t => t.scrollWidth > t.clientWidth + 1)
  .map(t => t.id || t.className)"""


def wait_next(page):
    """Waits for the page a script's submission leads to (the old page's mark gone) to load."""
    deadline = time.time() + 30
    while time.time() < deadline:
        try:
            if page.evaluate("window.tv_before === undefined && document.readyState === 'complete'"):
                return
        except Exception:
            pass  # the page is between documents
        time.sleep(0.05)


def set_size(page, size_row):
    _, width, height, mobile = size_row
    page.send("Emulation.setDeviceMetricsOverride",
              {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})


def audit(page, query, size, counts):
    """axe's rules run on the page as laid out now; serious and critical findings fail, the
    others are printed; counts takes each finding by its impact."""
    answer = page.send("Runtime.evaluate", {"expression": RUN, "awaitPromise": True, "returnByValue": True})
    for v in json.loads(answer["result"]["value"]):
        counts[v["impact"]] = counts.get(v["impact"], 0) + 1
        if v["impact"] in FAILING:
            where = ", ".join(n["target"] for n in v["nodes"][:4])
            expect(False, "%s at %s: %s %s (%s): %s" % (query, size, v["impact"], v["id"], v["help"], where))
        else:
            print("%s at %s: %s %s: %s" % (query, size, v["impact"], v["id"],
                                           ", ".join(n["target"] for n in v["nodes"][:3])))


# A file of five columns with a first line of names: the column pages draw a row for each.
UPLOADED = [["名前", "部署", "内線", "メモ", "日付"], ["山田", "総務", "101", "", "2030/1/2"]]


def uploaded_pages(manager, values):
    """The column pages a CSV file's upload leads to, which no link reaches: the merge's column
    choice and the new library's fields."""
    pages = []
    for page, extra in (("DBMergeCSV", [("DID", values["did"]), ("FieldName", "1")]),
                        ("DBImportCSV", [("FieldName", "1")])):
        answer = upload(manager, page, extra, "audit.csv", csv_bytes(UPLOADED))
        location = answer.get("location") or ""
        expect("SSID=" in location, "%s: the upload was refused: %r" % (page, code_of(answer)))
        if "SSID=" in location:
            pages.append(("manager", location.split("?", 1)[1], None))
    return pages


def axe_path(argv):
    if len(argv) > 3:
        return argv[3]
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "axe", "node_modules",
                        "axe-core", "axe.min.js")


def main():
    argv = [a for a in sys.argv if a != "--every-visitor"]
    every = len(argv) != len(sys.argv)
    base, out = argv[1:3]
    path = axe_path(argv)
    if not os.path.exists(path):
        print("axe-core is not installed at %s: run tools/install-deps.sh" % path)
        return 1
    with open(path, encoding="utf-8") as f:
        axe = f.read()
    os.makedirs(out, exist_ok=True)
    values, manager, admin, extra = make_world(base)
    values["calendar"] = extra[0].rsplit("=", 1)[1]
    values["amount"] = [row[0] for row in field_rows(manager.get("page=DBFieldList&DID=%(did)s" % values)["text"])
                        if row[1] == "Number"][0]
    # A totaling whose cross table has a column for each of the many clients: far wider than a
    # phone, and without a link in it, its box is reached by its own tab stop.
    fid = values["fid"]
    cross = manager.post({"page": "DBTotalingEdit", "CSRFTicket": manager.ticket(), "rw": "in", "DID": values["did"],
                          "Type": "Total", "Name": "cross", "FID": values["amount"], "SubFID1": fid, "CrossTable": "1",
                          "HSubFID1": fid, "SID": "s"})
    values["cross"] = number_in(cross["location"], "saved")
    expect(values["cross"] is not None, "the cross totaling was not added: %r" % code_of(cross))
    reader = Visitor(base)
    reader.login("yomu", "yomu-pw")
    visitors = {"manager": manager, "reader": reader, "guest": Visitor(base), "admin": admin}
    cookies = {who: cookies_of(v) for who, v in visitors.items()}
    # The fixed pages first (forms filled and refused among them), then what the crawl reaches.
    pages = [(who, query % values, shot_name, *script) for who, query, shot_name, *script in PAGES]
    kinds = set() if every else {kind_of(query, False) for _, query, _, *_ in pages}
    # Besides their pages' upload forms, which the crawl reaches.
    pages += uploaded_pages(manager, values)
    for who in visitors:
        reached = crawl(visitors[who], every)
        for query in reached:
            key = (who, kind_of(query)) if every else kind_of(query, False)
            if key not in kinds:
                kinds.add(key)
                pages.append((who, query, None))
    print("crawled: %d pages to audit" % len(pages))
    audited = 0
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
        browser, port = start_browser(profile)
        try:
            page = Page(port)
            page.send("Page.enable")
            page.send("Network.enable")
            counts = {size: dict.fromkeys(IMPACTS, 0) for size, *_ in SIZES}
            # Each page is loaded once and audited at both sizes: no script of the pages reads
            # the window's size, so the phone's layout is the same page laid out again.
            for who, query, shot_name, *script in pages:
                set_size(page, SIZES[0])
                page.send("Network.clearBrowserCookies")
                if cookies[who]:
                    page.send("Network.setCookies", {"cookies": cookies[who]})
                page.send("Page.navigate", {"url": base + "/db?" + query})
                wait_loaded(page)
                if script:
                    page.evaluate("window.tv_before = 1;" + script[0] % values)
                    wait_next(page)
                    expect(page.evaluate("!!document.getElementById('tv_errorsummary')"),
                           "%s: the script did not lead to a refused form" % query)
                page.evaluate(axe)
                for size_row in SIZES:
                    size, mobile = size_row[0], size_row[3]
                    set_size(page, size_row)
                    audit(page, query, size, counts[size])
                    if mobile:
                        small = page.evaluate(SMALL_TABLE_LINKS)
                        expect(not small, "%s at %s: links in tables under 44px: %r" % (query, size, small))
                        if shot_name == "totaling-cross":
                            scrolling = page.evaluate(SCROLLING_TABLES)
                            expect("tv_cross" in scrolling, "the cross table fits the phone: %r" % scrolling)
                    if shot_name:
                        shot = page.send("Page.captureScreenshot", {"format": "png"})
                        with open(os.path.join(out, "%s-%s.png" % (shot_name, size)), "wb") as f:
                            f.write(base64.b64decode(shot["data"]))
                    audited += 1
            for size, *_ in SIZES:
                print("%s: %d pages; findings by impact: %s" % (size, len(pages), ", ".join(
                    "%s %d" % (impact, counts[size][impact]) for impact in IMPACTS)))
            try:
                page.send("Browser.close")
            except Exception:
                pass  # the browser is killed below
        finally:
            stop_browser(browser, None)
    return verdict("ok: %d pages" % audited)


if __name__ == "__main__":
    sys.exit(main())
