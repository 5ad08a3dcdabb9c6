"""Link addresses written with character references, clicked in Debian's Chromium headless.

    link_click_browser.py BASE_URL OUT_DIR

BASE_URL is lighttpd's root on an empty program directory, set up here over HTTP through the
pages: the administrator offers application links and ann her own address links, each in the
forms that a browser reads as a script address ("javascript&colon;alert(1)" and the like) and
as ordinary addresses holding a reference. The script forms are refused; on bob's top page (the
application links) and on ann's (her own links) every link is clicked in the browser, whose
alert, confirm and prompt report to the harness: no click may call them, and every link must
lead where its stored address says, read as text. Prints "ok" and exits 0, or prints what
failed and exits 1.
"""
import os
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from field_pages_http import Visitor, code_of, expect, install, verdict  # noqa: E402
from folder_pages_http import ENCODED_SCRIPT_ADDRESSES  # noqa: E402
from tag_cells_browser import PROBE, PROBE_SCRIPT, Page, kill_browser, start_browser  # noqa: E402

# Allowed addresses whose text holds references: the browser must follow them as stored.
KEPT = ["/db?page=DBIndex&amp;x=1", "/db?page=DBIndex&#38;y=2"]


def open_page(page, base, visitor, query):
    page.send("Network.clearBrowserCookies")
    for handler in visitor.opener.handlers:
        for c in getattr(handler, "cookiejar", []):
            page.send("Network.setCookie", {"name": c.name, "value": c.value, "url": base + "/"})
    page.send("Page.navigate", {"url": base + "/db?" + query})
    deadline = time.time() + 30
    while time.time() < deadline:
        try:
            if query in (page.evaluate("location.href") or "") and page.evaluate("document.readyState") == "complete":
                return True
        except RuntimeError:
            pass
        time.sleep(0.1)
    return False


def click_every(page, base, visitor, selector, what):
    """Clicks each link of the selector on a freshly loaded top page; returns the hrefs read."""
    expect(open_page(page, base, visitor, "page=DBIndex"), "%s: the top page did not load" % what)
    hrefs = page.evaluate("[...document.querySelectorAll(%r)].map(a => a.getAttribute('href'))" % selector) or []
    for i in range(len(hrefs)):
        open_page(page, base, visitor, "page=DBIndex")
        page.evaluate("(() => { const a = document.querySelectorAll(%r)[%d]; a.removeAttribute('target');"
                      " a.click(); })()" % (selector, i))
        time.sleep(0.3)
        page.evaluate("1")  # reads the reports the click sent
    return hrefs


def main():
    base, out = sys.argv[1:3]
    os.makedirs(out, exist_ok=True)
    admin = install(base, [("ann", "ann-pw"), ("bob", "bob-pw")])
    ann, bob = Visitor(base), Visitor(base)
    ann.login("ann", "ann-pw")
    bob.login("bob", "bob-pw")

    page_text = admin.get("page=DBAppLinks")["text"]
    ticket = page_text.split('name="CSRFTicket" value="', 1)[-1].split('"', 1)[0]
    for url in ENCODED_SCRIPT_ADDRESSES + KEPT:
        answer = admin.post({"page": "DBAppLinks", "CSRFTicket": ticket, "rw": "db", "op": "add", "Name": "app",
                             "Url": url})
        wanted = "saved=1" if url in KEPT else "14005"
        expect(wanted in (answer["location"] if url in KEPT else code_of(answer)),
               "the application link %r: %r" % (url, code_of(answer) or answer["location"]))
    answer = admin.post({"page": "DBAppLinks", "CSRFTicket": ticket, "rw": "db", "op": "display", "AppLinkColumn": "1",
                         "AppLinkStyle": "text"})
    expect("saved=1" in answer["location"], "the display of the application links not saved: %r" % code_of(answer))
    for url in ENCODED_SCRIPT_ADDRESSES + KEPT:
        answer = ann.post({"page": "DBMyLinks", "CSRFTicket": ann.ticket(), "rw": "pr", "DID": 0, "op": "url",
                           "URL": url, "Alias": "mine"})
        wanted = "saved=1" if url in KEPT else "14005"
        expect(wanted in (answer["location"] if url in KEPT else code_of(answer)),
               "ann's link %r: %r" % (url, code_of(answer) or answer["location"]))

    profile = tempfile.mkdtemp(prefix="link-click-")
    browser, port = start_browser(profile)
    try:
        page = Page(port)
        for method in ("Page.enable", "Runtime.enable", "Network.enable"):
            page.send(method)
        page.send("Runtime.addBinding", {"name": PROBE})
        page.send("Page.addScriptToEvaluateOnNewDocument", {"source": PROBE_SCRIPT})
        for visitor, selector, what in ((bob, "a.tv-applink", "bob's application links"),
                                        (ann, "a.tv-mylink", "ann's own links")):
            hrefs = click_every(page, base, visitor, selector, what)
            expect(sorted(h for h in hrefs if h in KEPT) == sorted(KEPT) and all(h in KEPT for h in hrefs),
                   "%s read by the browser: %r" % (what, hrefs))
        expect(page.calls == [], "a click ran script: %r" % page.calls)
        # The control: the same link as the pages wrote it with its "&" kept runs the probe, on a
        # page loaded anew (the last link clicked may still be taking the browser away from its
        # page, and the control with it).
        expect(open_page(page, base, ann, "page=DBIndex"), "the control's page did not load")
        page.evaluate("document.body.insertAdjacentHTML('beforeend', "
                      "'<a id=\"tv_control\" href=\"javascript&colon;alert(1)\">x</a>');"
                      "document.getElementById('tv_control').click()")
        # The probe's call comes as an event some time after the click: on a loaded machine
        # later than a fixed wait allowed, so it is waited for, up to twenty seconds.
        deadline = time.monotonic() + 20
        while True:
            time.sleep(0.1)
            page.evaluate("1")
            if page.calls or time.monotonic() > deadline:
                break
        expect(page.calls == ["alert"], "the probe missed the control's script: %r" % page.calls)
    finally:
        kill_browser(browser, profile)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
