"""Back after a save, in Debian's Chromium headless: a record opened for editing with its button
(the post that takes the edit lock), changed and saved; Back comes to the edit form, never to the
browser's page that offers to post again, and a second Back to the record page shows the value
stored, not the one the page showed before the save, also when the browser brings that page back
from its back/forward cache.

    record_back_browser.py BASE_URL OUT_DIR

BASE_URL is lighttpd's root on an empty program directory; the user, the library and its record
are made through the pages. Screenshots of the pages Back shows are kept in OUT_DIR. Prints "ok"
and exits 0, or prints what failed and exits 1.
"""
import base64
import os
import re
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from field_pages_http import Visitor, add_record, code_of, create_library, expect, field_rows, install, verdict  # noqa: E402
from form_browser import stop_browser  # noqa: E402
from screen_sizes_browser import cookies_of  # noqa: E402
from tag_cells_browser import Page, start_browser  # noqa: E402

OLD, NEW = "before the save", "after the save"


def settle(page, test, what):
    """Waits (bounded, against a hang) until test, a script expression, holds on a loaded page;
    the page's state when it does not."""
    deadline = time.time() + 30
    state = None
    while time.time() < deadline:
        try:
            state = page.evaluate("[location.href, document.readyState, document.body ? document.body.innerText : '']")
            if state and state[1] == "complete" and page.evaluate(test):
                return True
        except RuntimeError:
            pass  # between documents
        time.sleep(0.1)
    expect(False, "%s: the page is %r" % (what, state and [state[0], state[2][:300]]))
    return False


def shot(page, out, name):
    data = page.send("Page.captureScreenshot", {"format": "png"})
    with open(os.path.join(out, name + ".png"), "wb") as f:
        f.write(base64.b64decode(data["data"]))


def main():
    base, out = sys.argv[1:3]
    os.makedirs(out, exist_ok=True)
    install(base, [("kanri", "kanri-pw")])
    owner = Visitor(base)
    owner.login("kanri", "kanri-pw")
    did = create_library(owner, "memos", [("memo", "String")])
    fid = field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])[0][0]
    rid, answer = add_record(owner, did, {fid: OLD})
    expect(rid is not None, "the record was not added: %r" % code_of(answer))
    record = "%s/db?page=DBRecord&DID=%d&RID=%d" % (base, did, rid or 0)
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
        browser, port = start_browser(profile)
        try:
            page = Page(port)
            page.send("Page.enable")
            page.send("Network.enable")
            page.send("Network.setCookies", {"cookies": cookies_of(owner)})
            page.send("Page.navigate", {"url": record})
            settle(page, "document.body.innerText.includes(%r)" % OLD, "the record page")
            page.evaluate("document.getElementById('tv_edit').click()")
            settle(page, "!!document.getElementById('tv_recordform')", "the edit form")
            page.evaluate("document.querySelector('#tv_recordform [name=\"%d\"]').value = %r;"
                          "document.getElementById('tv_save').click()" % (fid, NEW))
            settle(page, "location.search.includes('saved=1') && document.body.innerText.includes(%r)" % NEW,
                   "the record page after the save")
            page.evaluate("history.back()")
            if settle(page, "!!document.getElementById('tv_recordform') || location.protocol === 'chrome-error:'",
                      "the first Back"):
                shot(page, out, "back-1")
                expect(page.evaluate("location.protocol") != "chrome-error:",
                       "the first Back offers to post again: %r" % page.evaluate("location.href"))
                value = page.evaluate("(document.querySelector('#tv_recordform [name=\"%d\"]') || {}).value" % fid)
                expect(value == NEW, "the first Back shows the form with %r" % value)
            page.evaluate("history.back()")
            if settle(page, "location.search.includes('page=DBRecord&') && !location.search.includes('saved=1') && "
                            "(document.body.innerText.includes(%r) || document.body.innerText.includes(%r))" % (NEW, OLD),
                      "the second Back"):
                # A page restored from the cache reloads itself: wait for that reload to settle.
                settle(page, "document.body.innerText.includes(%r)" % NEW, "the record page after two Backs")
                shot(page, out, "back-2")
                text = page.evaluate("document.body.innerText")
                expect(NEW in text and OLD not in text, "the record page after two Backs shows %r" %
                       re.sub(r"\s+", " ", text)[:300])
            try:
                page.send("Browser.close")
            except Exception:
                pass  # the browser is killed below
        finally:
            stop_browser(browser, None)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
