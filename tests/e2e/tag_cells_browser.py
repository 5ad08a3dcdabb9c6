"""Loads the page of tag-viewer cells in Debian's Chromium headless and checks it.

    tag_cells_browser.py URL EXPECTED.txt SCREENSHOT.png

Every page the browser opens gets, before its scripts run, a probe in place of alert, confirm and
prompt. After the load (and the failed loads of the pictures, whose error handlers would run
injected script) the page must hold no sign of script from the hostile texts (window.__pwned
unset, no probe call), the lightbox blocks must all have registered, and its links and pictures
must be exactly those of EXPECTED (Shift_JIS, "A href" and "IMG src" lines in document order).
Prints "ok" and exits 0, or prints what differs and exits 1.
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import websocket

PROBE = "__probe"
PROBE_SCRIPT = """(() => {
  for (const name of ['alert', 'confirm', 'prompt'])
    window[name] = function () { try { window.%s(name); } catch (e) {} };
})();""" % PROBE


def start_browser(profile):
    args = ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--remote-debugging-port=0",
            "--remote-allow-origins=*", "--user-data-dir=" + profile, "--no-first-run",
            "--no-default-browser-check", "--disable-extensions", "--disable-background-networking",
            "--disable-sync", "--mute-audio", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
            "--lang=ja", "about:blank"]
    browser = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    port_file = os.path.join(profile, "DevToolsActivePort")
    deadline = time.time() + 60
    while time.time() < deadline:
        if os.path.exists(port_file):
            lines = open(port_file).read().split()
            if len(lines) == 2:
                return browser, lines[0]
        time.sleep(0.1)
    browser.kill()
    raise RuntimeError("chromium did not start")


def kill_browser(browser, profile):
    """Ends the browser at once and removes the profile folder it was started with."""
    browser.kill()
    browser.wait()
    shutil.rmtree(profile, ignore_errors=True)


class Page:
    def __init__(self, port):
        import urllib.request
        targets = json.loads(urllib.request.urlopen("http://127.0.0.1:%s/json/list" % port).read())
        page = [t for t in targets if t.get("type") == "page"][0]
        self.ws = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=60, suppress_origin=True)
        self.next_id = 0
        self.calls = []

    def send(self, method, params=None):
        self.next_id += 1
        mid = self.next_id
        self.ws.send(json.dumps({"id": mid, "method": method, "params": params or {}}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("method") == "Runtime.bindingCalled":
                self.calls.append(message["params"].get("payload"))
            elif message.get("method") == "Page.javascriptDialogOpening":
                self.calls.append("dialog")
            if message.get("id") == mid:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message.get("result", {})

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        return result.get("result", {}).get("value")


def main():
    url, expected_path, screenshot = sys.argv[1:4]
    expected = open(expected_path, "rb").read().decode("cp932").splitlines()
    profile = tempfile.mkdtemp(prefix="tag-cells-browser-")
    browser, port = start_browser(profile)
    try:
        page = Page(port)
        page.send("Page.enable")
        page.send("Runtime.enable")
        page.send("Runtime.addBinding", {"name": PROBE})
        page.send("Page.addScriptToEvaluateOnNewDocument", {"source": PROBE_SCRIPT})
        page.send("Page.navigate", {"url": url})
        deadline = time.time() + 30
        while time.time() < deadline and page.evaluate("document.readyState") != "complete":
            time.sleep(0.05)
        # Let the pictures' loads fail and their handlers (if any were injected) run.
        deadline = time.time() + 10
        while time.time() < deadline and not page.evaluate(
                "[...document.images].every(i => i.complete)"):
            time.sleep(0.05)
        time.sleep(0.3)
        state = page.evaluate("""(() => ({
            pwned: typeof window.__pwned !== 'undefined',
            lightboxes: window.__lightboxes || 0,
            scripts: document.scripts.length,
            found: [...document.querySelectorAll('a, img')].map(e =>
                e.tagName === 'A' ? 'A ' + e.getAttribute('href') : 'IMG ' + e.getAttribute('src'))
        }))()""")
        shot = page.send("Page.captureScreenshot", {"format": "png"})
        with open(screenshot, "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        page.send("Runtime.evaluate", {"expression": "1"})
    finally:
        kill_browser(browser, profile)

    failures = []
    if state["pwned"]:
        failures.append("a hostile text ran script (window.__pwned is set)")
    if page.calls:
        failures.append("probe calls: %r" % page.calls)
    # One script block of our own in the head, the rest the lightbox's, each registered on load.
    if state["lightboxes"] != state["scripts"] - 1 or state["lightboxes"] == 0:
        failures.append("%d lightbox blocks registered, %d scripts" % (state["lightboxes"], state["scripts"]))
    if state["found"] != expected:
        failures.append("links and pictures differ:\n  found    %r\n  expected %r" % (state["found"], expected))
    if failures:
        print("\n".join(failures))
        return 1
    print("ok: %d links and pictures, %d lightbox blocks" % (len(expected), state["lightboxes"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
