"""Every page of the gate table's walk in Debian's Chromium headless at a phone's size (390x844,
as a phone lays out) and a desktop's (1280x800): the page is never wider than the screen, no text
is smaller than 12px, no two visible boxes overlap, and on the phone every input has text of
16px at least, the header's links fold into its menu and the record form's date text box has
the browser's date picker beside it. A screenshot of each page at each size is kept.

    screen_sizes_browser.py BASE_URL OUT_DIR

BASE_URL is lighttpd's root on a fresh installation; every store is made through the pages, as
the gate table makes them (as its manager sees them; the administrator's pages as the
administrator), with 45 records in one library (its list pages by number, and its second page is
walked too), a date field typed as text and a calendar view. Prints "ok: N pages" and exits 0, or
prints what failed and exits 1.
"""
import base64
import os
import re
import sys
import tempfile
import time
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from field_pages_http import (Visitor, add_field, add_record, code_of, create_library, expect,  # noqa: E402
                              form_fields, install, number_in, verdict)
from form_browser import stop_browser  # noqa: E402
from gate_table_http import NOBODY_BUT_ADMIN, PAGE, TABLE, ticket_of, user_ids  # noqa: E402
from tag_cells_browser import Page, start_browser  # noqa: E402

SIZES = [("phone", 390, 844, True), ("desktop", 1280, 800, False)]
# The records of the library shown: three pages of the list, so that its middle one is walked.
RECORDS = 45

# What a page shows, measured in the page: the widest extent, the texts under 12px, the inputs
# under 16px, and the pairs of visible boxes (text lines, controls, pictures) that overlap by
# more than a pixel each way. A box inside a scrolling box counts only where it is seen.
MEASURE = r"""(() => {
  const skip = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'OPTION', 'SELECT', 'TEXTAREA', 'BUTTON', 'TITLE']);
  function shown(e) {
    for (; e && e.nodeType === 1; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (s.display === 'none' || s.visibility === 'hidden' || s.opacity === '0') return false;
    }
    return true;
  }
  function clipOf(e) {
    let r = {left: -1e9, top: -1e9, right: 1e9, bottom: 1e9};
    for (let p = e.parentElement; p; p = p.parentElement) {
      const s = getComputedStyle(p);
      if (s.overflowX !== 'visible' || s.overflowY !== 'visible') {
        const b = p.getBoundingClientRect();
        r = {left: Math.max(r.left, b.left), top: Math.max(r.top, b.top),
             right: Math.min(r.right, b.right), bottom: Math.min(r.bottom, b.bottom)};
      }
    }
    return r;
  }
  function describe(e) {
    let d = e.tagName.toLowerCase();
    if (e.id) d += '#' + e.id;
    else if (e.className && typeof e.className === 'string') d += '.' + e.className.split(' ')[0];
    return d;
  }
  const boxes = [], small = [], tinyInputs = [];
  function add(rect, owner, what) {
    const c = clipOf(owner);
    const r = {left: Math.max(rect.left, c.left), top: Math.max(rect.top, c.top),
               right: Math.min(rect.right, c.right), bottom: Math.min(rect.bottom, c.bottom)};
    if (r.right - r.left < 2 || r.bottom - r.top < 2) return;
    boxes.push({r, owner, what});
  }
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    if (!t.data.trim()) continue;
    const e = t.parentElement;
    let inside = false;
    for (let p = e; p; p = p.parentElement) if (skip.has(p.tagName)) { inside = true; break; }
    if (inside || !shown(e)) continue;
    const size = parseFloat(getComputedStyle(e).fontSize);
    if (size < 12) small.push(describe(e) + ' ' + size + 'px: ' + t.data.trim().slice(0, 30));
    const range = document.createRange();
    range.selectNodeContents(t);
    for (const rect of range.getClientRects()) add(rect, e, describe(e) + ' "' + t.data.trim().slice(0, 20) + '"');
  }
  for (const e of document.body.querySelectorAll('input, select, textarea, button, img')) {
    if (e.type === 'hidden' || !shown(e)) continue;
    const rect = e.getBoundingClientRect();
    if (rect.width < 2 || rect.height < 2) continue;
    add(rect, e, describe(e) + (e.name ? '[' + e.name + ']' : ''));
    if (e.tagName !== 'IMG' && parseFloat(getComputedStyle(e).fontSize) < 16) tinyInputs.push(describe(e));
  }
  const overlaps = [];
  for (let i = 0; i < boxes.length && overlaps.length < 5; i++) {
    for (let j = i + 1; j < boxes.length; j++) {
      const a = boxes[i], b = boxes[j];
      const w = Math.min(a.r.right, b.r.right) - Math.max(a.r.left, b.r.left);
      const h = Math.min(a.r.bottom, b.r.bottom) - Math.max(a.r.top, b.r.top);
      if (w > 1 && h > 1 && a.owner !== b.owner) { overlaps.push(a.what + ' / ' + b.what); break; }
    }
  }
  return {width: document.documentElement.scrollWidth, small: small.slice(0, 5), tinyInputs: tinyInputs.slice(0, 5),
          overlaps, menu: !!document.getElementById('tv_menu') &&
                          getComputedStyle(document.getElementById('tv_menu')).display,
          pickers: document.querySelectorAll('input.tv-picker[type=date]').length,
          pager: document.getElementById('tv_pagejumpform') && document.getElementById('tv_pageno') &&
                 document.getElementById('tv_pageno').textContent};
})()"""


def cookies_of(visitor):
    jar = [h for h in visitor.opener.handlers if isinstance(h, urllib.request.HTTPCookieProcessor)][0].cookiejar
    return [{"name": c.name, "value": c.value, "domain": "127.0.0.1", "path": c.path or "/"} for c in jar]


def make_world(base):
    """The gate table's installation as its manager makes it, with more to show; (the values of
    its addresses, the manager's and the administrator's Visitors, the extra pages)."""
    accounts = {"none": "nashi", "reader": "yomu", "manager": "kanri"}
    admin = install(base, [(account, account + "-pw") for account in accounts.values()])
    admin.post({"page": "DBAdminCreate", "CSRFTicket": ticket_of(admin, "page=DBAdminCreate"), "rw": "db",
                "op": "guests", "DenyAnonymous": ""})
    ids = user_ids(admin)
    manager, none = Visitor(base), Visitor(base)
    manager.login("kanri", "kanri-pw")
    none.login("nashi", "nashi-pw")
    # "取引先" (client), "金額" (amount), "備考" (remarks), "期日" (due day)
    did = create_library(manager, "\u53d6\u5f15\u5148\u5e33\u7c3f", [("\u53d6\u5f15\u5148", "String"),
                                                                     ("\u91d1\u984d", "Number"),
                                                                     ("\u5099\u8003", "Text")],
                         memo="\u53d6\u5f15\u5148\u306e\u4e00\u89a7")
    listed = manager.get("page=DBFieldList&DID=%d" % did)["text"]
    fids = [int(f) for f in re.findall(r'<td class="tv-fid">(\d+)</td>', listed)]
    fid = fids[0]
    due = number_in(add_field(manager, did, {"Type": "Date", "Name": "\u671f\u65e5", "Text": "1"})["location"], "added")
    expect(due is not None, "the date field was not added")
    rid = None
    for n in range(1, 8):
        # A long name without blanks and a long remark: what makes a column wide.
        added, answer = add_record(manager, did, {fid: "\u682a\u5f0f\u4f1a\u793e\u30b5\u30f3\u30d7\u30eb\u5546\u4e8b%d" % n * 2,
                                                  fids[1]: str(n * 12345), fids[2]: "\u9023\u7d61\u6e08\u307f " * 6,
                                                  "Text%d" % due: "2026/12/%d" % (n + 10)})
        expect(added is not None, "record %d was not added: %r" % (n, code_of(answer)))
        rid = rid or added
    # Enough more, short and without a day, that the list pages by number (20 a page) and the
    # pager is laid out as a long list shows it; the calendar keeps its seven.
    blank = form_fields(manager.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
    for n in range(8, RECORDS + 1):
        added, answer = add_record(manager, did, {fid: "\u53d6\u5f15\u5148%d" % n, fids[1]: str(n * 100)}, blank)
        expect(added is not None, "record %d was not added: %r" % (n, code_of(answer)))
    opened = create_library(manager, "\u516c\u958b\u306e\u5e33\u7c3f", [("memo", "String")])
    own = create_library(none, "own", [("code", "String")])
    totaling = manager.post({"page": "DBTotalingEdit", "CSRFTicket": manager.ticket(), "rw": "in", "DID": did,
                             "Type": "Count", "Name": "count", "SubFID1": fid, "SID": "s"})
    tid = number_in(totaling["location"], "saved")
    views = []
    for name in ("view", "\u6708\u5225"):
        answer = manager.post({"page": "DBViewEdit", "CSRFTicket": manager.ticket(), "rw": "in", "DID": did,
                               "op": "add", "Name": name})
        views.append(number_in(answer["location"], "VID"))
    vid, calendar = views
    expect(vid is not None and calendar is not None, "the views were not added")
    form = dict(form_fields(manager.get("page=DBViewCalendar&DID=%d&VID=%d" % (did, calendar or 0))["text"], "vk_calform"))
    form.update({"DateFieldID": str(due), "TitleFieldID": str(fid), "DefaultCalendar": "month", "StartMonth": "pos",
                 "StartPosYear": "2026", "StartPosMonth": "12"})
    manager.post(form)
    values = {"did": did, "rid": rid or 0, "fid": fid, "open": opened, "own": own, "user": ids["nashi"],
              "tid": tid or 0, "vid": vid or 0}
    # The gate table's rows of a library whose rights were never set lay out as this library's.
    values.update({"fresh": did, "frid": rid or 0})
    extra = ["page=DBView&DID=%d&VID=%d" % (did, calendar or 0), "page=DBView&DID=%d&VID=%d" % (did, vid or 0),
             "page=DBView&DID=%d&PN=2" % did]
    return values, manager, admin, extra


def main():
    base, out = sys.argv[1:3]
    os.makedirs(out, exist_ok=True)
    values, manager, admin, extra = make_world(base)
    # The pages the manager sees, then the administrator's; answers that are no page of HTML
    # (raw texts, XML, downloads) are left out.
    walk = [("manager", "page=" + page + query % values) for page, query, roles in TABLE
            if roles is not NOBODY_BUT_ADMIN and "ct=1" not in query and page not in ("DBDownload", "AjaxLogout")]
    walk += [("manager", query) for query in extra]
    walk += [("admin", "page=" + page + query % values) for page, query, roles in TABLE
             if roles is NOBODY_BUT_ADMIN and "ct=1" not in query]
    cookies = {"manager": cookies_of(manager), "admin": cookies_of(admin)}

    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
        browser, port = start_browser(profile)
        page = None
        try:
            page = Page(port)
            page.send("Page.enable")
            page.send("Network.enable")
            shown = 0
            for size, width, height, mobile in SIZES:
                page.send("Emulation.setDeviceMetricsOverride",
                          {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
                who = None
                for n, (role, query) in enumerate(walk, 1):
                    if role != who:
                        page.send("Network.clearBrowserCookies")
                        page.send("Network.setCookies", {"cookies": cookies[role]})
                        who = role
                    page.send("Page.navigate", {"url": base + "/db?" + query})
                    wait_loaded(page)
                    # An answer in XML or text, or an empty body, is no page to lay out.
                    if page.evaluate("document.contentType !== 'text/html' || "
                                     "!document.querySelector('.tv-header, .tv-portlet')"):
                        continue
                    m = page.evaluate(MEASURE)
                    name = "%03d-%s" % (n, re.sub(r"[^A-Za-z0-9=]+", "_", query.replace("page=", ""))[:60])
                    # The whole page, down to a limit, so that a person can look it over.
                    tall = min(4000, page.evaluate("document.documentElement.scrollHeight") or height)
                    shot = page.send("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True,
                                                                "clip": {"x": 0, "y": 0, "width": width,
                                                                         "height": max(tall, height), "scale": 1}})
                    with open(os.path.join(out, "%s-%s.png" % (size, name)), "wb") as f:
                        f.write(base64.b64decode(shot["data"]))
                    where = "%s at %s" % (query, size)
                    expect(m["width"] <= width, "%s: the page is %dpx wide" % (where, m["width"]))
                    expect(not m["small"], "%s: text under 12px: %r" % (where, m["small"]))
                    expect(not m["overlaps"], "%s: boxes overlap: %r" % (where, m["overlaps"]))
                    if mobile:
                        expect(not m["tinyInputs"], "%s: inputs with text under 16px: %r" % (where, m["tinyInputs"]))
                        expect(m["menu"] in (False, "none"), "%s: the header's links are not folded: %r" % (where, m["menu"]))
                    if query.endswith("&PN=2"):
                        expect(m["pager"] == "2", "%s: no pager on page 2: %r" % (where, m["pager"]))
                    if query == "page=DBRecordEdit&DID=%d" % values["did"]:
                        expect(m["pickers"] == 1, "%s: %d date pickers beside the text box" % (where, m["pickers"]))
                    shown += 1
            # The folded menu opens from its button.
            page.send("Emulation.setDeviceMetricsOverride", {"width": 390, "height": 844, "deviceScaleFactor": 1,
                                                             "mobile": True})
            page.send("Network.setCookies", {"cookies": cookies["manager"]})
            page.send("Page.navigate", {"url": base + "/db?page=DBIndex"})
            wait_loaded(page)
            page.evaluate("document.getElementById('tv_menubutton').click()")
            opened = page.evaluate("getComputedStyle(document.getElementById('tv_menu')).display")
            expect(opened == "block", "the menu does not open: %r" % opened)
            shot = page.send("Page.captureScreenshot", {"format": "png"})
            with open(os.path.join(out, "phone-menu-open.png"), "wb") as f:
                f.write(base64.b64decode(shot["data"]))
            # The day picked fills the text box in the system's form.
            page.send("Page.navigate", {"url": base + "/db?page=DBRecordEdit&DID=%d" % values["did"]})
            wait_loaded(page)
            picked = page.evaluate("""(() => {
                const picker = document.querySelector('input.tv-picker');
                if (!picker) return null;
                picker.value = '2026-12-04';
                picker.dispatchEvent(new Event('change'));
                return picker.previousSibling.previousSibling.value; })()""")
            expect(picked == "2026/12/4", "the picked day fills the text box as %r" % picked)
            try:
                page.send("Browser.close")
            except Exception:
                pass  # the browser is killed below
        finally:
            stop_browser(browser, None)
    return verdict("ok: %d pages" % shown)


def wait_loaded(page):
    time.sleep(0.1)
    deadline = time.time() + 30
    while time.time() < deadline:
        if page.evaluate("document.readyState") == "complete":
            return
        time.sleep(0.05)


if __name__ == "__main__":
    sys.exit(main())
