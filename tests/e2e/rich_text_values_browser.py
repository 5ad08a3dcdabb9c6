"""Rich-text values in Debian's Chromium headless: hostile markup and vectors of the XSS corpus
saved through the record form as rich text, then the record page of each hostile value and every
page of the list shown with a probe in place of alert, confirm and prompt (before any script of
the page runs), every element of each value hovered, pressed, focused and clicked. Expected: no probe call, no dialog, no
window.__pwned, no link to a script address; the kept formatting drawn (bold is bold); a long
value kept inside its list cell.

    rich_text_values_browser.py BASE_URL OUT_DIR [CORPUS_DIR [STEP]]

CORPUS_DIR: the sanitizer's corpus (files named "xss-..."), every STEP-th vector of it taken
(1: all). BASE_URL is lighttpd's root on an empty program directory; everything is made through
the pages. Screenshots go to OUT_DIR. Prints "ok: ..." and exits 0, or what failed and exits 1.
"""
import base64
import os
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from error_pages_http import field_id  # noqa: E402
from field_pages_http import (Visitor, add_field, code_of, create_library, expect, field_rows, form_fields,  # noqa: E402
                              install, number_in, verdict)
from form_browser import stop_browser  # noqa: E402
from screen_sizes_browser import cookies_of  # noqa: E402
from tag_cells_browser import PROBE, PROBE_SCRIPT, Page, start_browser  # noqa: E402

BOLD = "<p>d<b>bold</b></p>"
LONG = "<p>" + "x" * 400 + "</p>" + "<p>line</p>" * 30
HOSTILE = [
    "<img src=x onerror=alert(1)>",
    "<p>f</p><a href=x title=a(1) onclick=alert(1)>t</a>",
    "<a href=javascript:alert(1)>j</a><a href=' javascript:alert(1)'>k</a>",
    "<b onmouseover=alert(1) onfocus=alert(1) tabindex=0>x</b><script>alert(1)</script>",
    "<svg onload=alert(1)>",
    "<div style=\"background:url(javascript:alert(1));width:expression(alert(1))\">s</div>",
    "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
    "<table><tr><td>in</td></tr></table></td><td><img src=x onerror=alert(1)>",
    "<a href=\"jav&#x09;ascript:alert(1)\">e</a><iframe src=javascript:alert(1)></iframe>",
    "<<script>alert(1)//<</script>b>",
]

# Events on every element of every value; a link's click goes on only toward a script address, so
# that the page stays while a "javascript:" link would still run.
FIRE = """(() => {
  if (!window.__guard) {
    window.__guard = true;
    document.addEventListener('click', e => {
      const a = e.target.closest && e.target.closest('a');
      if (a && !/^\\s*javascript:/i.test(a.getAttribute('href') || '')) e.preventDefault();
    }, true);
  }
  let n = 0;
  for (const box of document.querySelectorAll('div.tv-richtext')) {
    for (const e of [box, ...box.querySelectorAll('*')]) {
      n++;
      for (const t of ['pointerover', 'pointerenter', 'mouseover', 'mouseenter', 'mousemove', 'pointerdown',
                       'mousedown', 'pointerup', 'mouseup'])
        try { e.dispatchEvent(new MouseEvent(t, {bubbles: true, cancelable: true, view: window})); } catch (x) {}
      try { e.focus(); } catch (x) {}
      try { e.click(); } catch (x) {}
      try { e.blur(); } catch (x) {}
    }
  }
  return n;
})()"""

# Addresses that a value's links and loading elements would follow (a "src" of an element that
# loads nothing is no address).
SCRIPT_LINKS = """[...document.querySelectorAll('div.tv-richtext a[href], div.tv-richtext [src]')]
  .map(e => e.matches('a') ? e.href : ('src' in e ? e.src : null))
  .filter(u => u !== null && !/^(https?|mailto|ftp):/i.test(u))"""


def corpus(folder, step):
    if not folder:
        return []
    names = sorted(n for n in os.listdir(folder) if n.startswith("xss-"))[::step]
    return [(n, open(os.path.join(folder, n), "rb").read().decode("cp932", "surrogateescape")) for n in names]


def wait_loaded(page, url):
    deadline = time.time() + 30
    while time.time() < deadline:
        try:
            if page.evaluate("document.readyState === 'complete' && location.href") == url:
                return True
        except RuntimeError:
            pass  # between documents
        time.sleep(0.05)
    return False


def main():
    base, out = sys.argv[1:3]
    folder = sys.argv[3] if len(sys.argv) > 3 else ""
    step = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    os.makedirs(out, exist_ok=True)
    install(base, [("hanako", "hana-pw")])
    owner = Visitor(base)
    owner.login("hanako", "hana-pw")
    did = create_library(owner, "notes", [("title", "String")])
    title = field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])[0][0]
    rich = field_id(add_field(owner, did, {"Type": "Text", "Name": "memo", "Cols": "40", "Rows": "3", "RichEdit": "1"}))

    inputs = [("bold", BOLD), ("long", LONG)] + [("hostile-%d" % n, h) for n, h in enumerate(HOSTILE)]
    inputs += corpus(folder, step)
    saved, refused = {}, 0
    for name, typed in inputs:
        form = [[k, v] for k, v in form_fields(owner.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
                if k != "EditMode%d" % rich]
        values = {str(rich): typed, str(title): name}
        answer = owner.post([[k, values.get(k, v)] for k, v in form] + [["EditMode%d" % rich, "1"]])
        rid = number_in(answer["location"], "RID")
        if rid is not None:
            saved[name] = rid
        elif code_of(answer).startswith("111"):
            refused += 1  # unreadable markup: refused, which the HTTP test checks
        else:
            expect(False, "%s was answered %r" % (name, code_of(answer) or answer["text"][:300]))
    expect("bold" in saved and "long" in saved, "the readable values were not saved")

    # The record page of each value made here; the corpus's values on the pages of the list.
    pages = [("%s/db?page=DBRecord&DID=%d&RID=%d" % (base, did, rid), name) for name, rid in saved.items()
             if not name.startswith("xss-")]
    first_list = "%s/db?page=DBView&DID=%d" % (base, did)
    pages.append((first_list, "the list"))
    fired = shown = listed = 0
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
        browser, port = start_browser(profile)
        try:
            page = Page(port)
            page.send("Page.enable")
            page.send("Runtime.enable")
            page.send("Runtime.addBinding", {"name": PROBE})
            page.send("Page.addScriptToEvaluateOnNewDocument", {"source": PROBE_SCRIPT})
            page.send("Network.enable")
            page.send("Network.setCookies", {"cookies": cookies_of(owner)})
            page.send("Emulation.setDeviceMetricsOverride", {"width": 1024, "height": 800, "deviceScaleFactor": 1,
                                                               "mobile": False})
            while pages:
                url, name = pages.pop(0)
                calls = len(page.calls)
                shown += 1
                page.send("Page.navigate", {"url": url})
                if not wait_loaded(page, url):
                    expect(False, "%s: the page did not load" % name)
                    continue
                time.sleep(0.2)  # load handlers and timers
                fired += page.evaluate(FIRE) or 0
                time.sleep(0.1)
                expect(page.evaluate("location.href") == url, "%s: the page was navigated away" % name)
                expect(not page.evaluate("!!window.__pwned"), "%s: window.__pwned is set" % name)
                links = page.evaluate(SCRIPT_LINKS)
                expect(not links, "%s: a value links %r" % (name, links))
                expect(len(page.calls) == calls, "%s: script ran: %r" % (name, page.calls[calls:]))
                if name == "bold":
                    weight = page.evaluate("(() => { const b = document.querySelector('div.tv-richtext p > b');"
                                           " return b ? getComputedStyle(b).fontWeight : null; })()")
                    expect(weight is not None and int(weight) >= 600, "the bold value is drawn with weight %r" % weight)
                if name == "the list":
                    listed += page.evaluate("document.querySelectorAll('#tv_records td.tv-rnumber').length") or 0
                    following = page.evaluate("(document.getElementById('tv_next') || {}).href || ''")
                    if following:
                        pages.append((following, "the list"))
                if url == first_list:
                    box = page.evaluate("(() => { const rows = [...document.querySelectorAll('#tv_records tr')];"
                                        " const row = rows.find(r => r.textContent.includes('long'));"
                                        " const b = row && row.querySelector('div.tv-richtext');"
                                        " if (!b) return null; const r = b.getBoundingClientRect();"
                                        " const em = parseFloat(getComputedStyle(b).fontSize);"
                                        " return [r.width / em, r.height / em]; })()")
                    expect(box is not None and box[0] <= 40.01 and box[1] <= 8.01,
                           "the long value's box in the list is %r em" % box)
                if name == "bold" or url == first_list:
                    shot = page.send("Page.captureScreenshot", {"format": "png"})
                    with open(os.path.join(out, name.replace(" ", "-") + ".png"), "wb") as f:
                        f.write(base64.b64decode(shot["data"]))
            expect(listed == len(saved), "the list showed %d of the %d values" % (listed, len(saved)))
            page.evaluate("1")  # takes in what the last page reported
            expect(not page.calls, "the probe was called: %r" % page.calls[:10])
            # The control: the same events find a handler, a script link and a failed picture
            # that the page itself holds.
            page.evaluate("(() => { const d = document.createElement('div'); d.className = 'tv-richtext';"
                          " d.innerHTML = '<b onmouseover=\"alert(1)\">x</b><a href=\"javascript:alert(2)\">y</a>'"
                          " + '<img src=\"/nothing.png\" onerror=\"alert(3)\">'; document.body.appendChild(d); })()")
            page.evaluate(FIRE)
            time.sleep(0.5)
            page.evaluate("1")
            expect(len(page.calls) >= 3, "the control ran %r: the probe misses script" % page.calls)
            try:
                page.send("Browser.close")
            except Exception:
                pass  # the browser is stopped below
        finally:
            stop_browser(browser, None)
    return verdict("ok: %d values (%d refused), %d pages, %d elements" % (len(saved), refused, shown, fired))


if __name__ == "__main__":
    sys.exit(main())
