"""The search lookup in Debian's Chromium headless: on the record form a key is typed, the
search button opens the related library's records in a window of their own, a record is chosen
there, and the form comes back filled from it.

    search_lookup_browser.py BASE_URL OUT_DIR ACCOUNT PASSWORD

BASE_URL is lighttpd's root on an empty program directory, set up here over HTTP through the
pages (the first visit, ACCOUNT, two libraries and a search-lookup relation between them); the
browser gets ACCOUNT's session. Screenshots of the three steps go to OUT_DIR. Prints "ok" and
exits 0, or prints what failed and exits 1.
"""
import base64
import json
import os
import sys
import tempfile
import time
import urllib.request

import websocket

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from field_pages_http import (Visitor, add_record, create_library, expect, failures, field_rows, install,  # noqa: E402
                              verdict)
from search_pages_http import add_relation  # noqa: E402
from tag_cells_browser import Page, kill_browser, start_browser  # noqa: E402

CODE = "\u30b3\u30fc\u30c9"


class Window(Page):
    """A page target of the browser by its own connection (the lookup window is a second one)."""

    def __init__(self, target):  # noqa: super-init-not-called
        self.ws = websocket.create_connection(target["webSocketDebuggerUrl"], timeout=60, suppress_origin=True)
        self.next_id = 0
        self.calls = []

    def loaded(self, address_part):
        """Waits for a page whose address holds address_part, not the one marked by mark_old."""
        deadline = time.time() + 30
        while time.time() < deadline:
            try:
                if address_part in (self.evaluate("location.href") or "") and \
                        self.evaluate("document.readyState") == "complete" and not self.evaluate("window.tv_old"):
                    return True
            except (RuntimeError, websocket.WebSocketException):
                pass
            time.sleep(0.1)
        return False

    def mark_old(self):
        self.evaluate("window.tv_old = 1")

    def shot(self, path):
        data = self.send("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def click(self, selector):
        """A click as the user's: window.open needs a user gesture."""
        self.send("Runtime.evaluate", {"expression": "document.querySelector(%r).click()" % selector,
                                       "userGesture": True})


def targets(port):
    return json.loads(urllib.request.urlopen("http://127.0.0.1:%s/json/list" % port).read())


def main():
    base, out, account, password = sys.argv[1:5]
    os.makedirs(out, exist_ok=True)
    install(base, [(account, password)])
    owner = Visitor(base)
    owner.login(account, password)
    companies = create_library(owner, "companies", [("code", "String"), ("name", "String")])
    code, name = [row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % companies)["text"])]
    made = {}
    # Codes in Japanese ("コード01".., "会社 1"..), so that the typed key travels as the program
    # reads it.
    for i in range(1, 13):
        values = CODE + "%02d" % i, "\u4f1a\u793e %d" % i
        rid, _ = add_record(owner, companies, {code: values[0], name: values[1]})
        made[rid] = values
    orders = create_library(owner, "orders", [("scode", "String"), ("sname", "String")])
    scode, sname = [row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % orders)["text"])]
    search = add_relation(owner, orders, companies, "search", (scode, code), (sname, name), True)
    if failures or len(made) != 12:
        print("\n".join(failures) or "records not added")
        return 1

    profile = tempfile.mkdtemp(prefix="search-lookup-")
    browser, port = start_browser(profile)
    try:
        form = Window([t for t in targets(port) if t.get("type") == "page"][0])
        form.send("Page.enable")
        form.send("Runtime.enable")
        # The user's session, as his login left it.
        for cookie in owner.opener.handlers:
            for c in getattr(cookie, "cookiejar", []):
                form.send("Network.setCookie", {"name": c.name, "value": c.value, "url": base + "/"})
        form.send("Page.navigate", {"url": base + "/db?page=DBRecordEdit&DID=%d" % orders})
        expect(form.loaded("DBRecordEdit"), "the record form did not load")
        form.evaluate("document.querySelector('#tv_recordform [name=\"%d\"]').value = '%s1'" % (scode, CODE))
        form.shot(os.path.join(out, "1-form.png"))
        form.click('input[name="SL%d"]' % search)
        window = None
        deadline = time.time() + 30
        while window is None and time.time() < deadline:
            found = [t for t in targets(port) if t.get("type") == "page" and "DBSearchResult" in t.get("url", "")]
            window = Window(found[0]) if found else None
            time.sleep(0.1)
        expect(window is not None, "the search button opened no window")
        if window is None:
            print("\n".join(failures))
            return 1
        expect(window.loaded("LookupRL=%d" % search), "the lookup window did not load")
        listed = window.evaluate("[...document.querySelectorAll('.tv-choose')].map(b => b.id)")
        chosen = [rid for rid in sorted(made) if CODE + "1" in made[rid][0]]
        expect(listed == ["tv_choose%d" % rid for rid in chosen], "the lookup window offers %r, not %r" % (listed, chosen))
        window.shot(os.path.join(out, "2-lookup.png"))
        pick = chosen[1] if len(chosen) > 1 else sorted(made)[-1]
        form.mark_old()
        window.click("#tv_choose%d" % pick)
        expect(form.loaded("/db"), "the record form did not come back")
        values = form.evaluate("[...document.querySelectorAll('#tv_recordform [name=\"%d\"], #tv_recordform [name=\"%d\"]')]"
                               ".map(e => e.value)" % (scode, sname))
        expect(values == list(made[pick]), "the form was filled with %r, not %r" % (values, made[pick]))
        gone = [t for t in targets(port) if "DBSearchResult" in t.get("url", "")]
        expect(not gone, "the lookup window stayed open")
        form.shot(os.path.join(out, "3-filled.png"))
        # Saved as it came back, the record keeps the looked-up values.
        form.mark_old()
        form.evaluate("document.querySelector('#tv_save').click()")
        expect(form.loaded("saved=1"), "the filled form was not saved")
        text = form.evaluate("document.body.innerText") or ""
        expect(made[pick][0] in text and made[pick][1] in text, "the saved record shows %r" % text[-400:])
    finally:
        kill_browser(browser, profile)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
