"""The XSS corpus in Debian's Chromium: every vector through "Sanitize" and "View", and as the
control every vector as it stands, each as a Shift_JIS page in a frame of its own.

    xss_browser.py RICH_TEXT_PAGES CORPUS_FOLDER OUT_FOLDER

The pages are served from 127.0.0.1 only; the browser resolves no other host. The harness drives
Chromium headless over the DevTools protocol: every page, frame and window (popups too) gets,
before any of its scripts runs, a probe in place of alert, confirm and prompt that reports each
call; a dialog that opens anyway is counted as well. In every frame it hovers, focuses and clicks
every element, with the mouse where the element can be seen and with events otherwise, reloading
a frame that a click navigated away. Expected: no call at all from the filtered pages; the raw
pages call the probe. Screenshots of every tenth host page of both kinds go to OUT/screens.
"""
import base64
import http.server
import json
import os
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import time

import websocket

BATCH = 12                 # frames per host page
SETTLE = 0.25              # seconds for load handlers, timers and autofocus after a load
AFTER_ELEMENT = 0.005      # seconds after the events of one element
PROBE = "__xssProbe"
PROBE_SCRIPT = """(() => {
  const report = (kind) => { try { window.%s(kind + ' ' + String(location.href)); } catch (e) {} };
  for (const name of ['alert', 'confirm', 'prompt']) {
    try {
      Object.defineProperty(window, name, {value: function () { report(name); }, writable: false,
                                           configurable: false});
    } catch (e) {}
  }
})();""" % PROBE

HOST_PAGE = """<!DOCTYPE html><html><head><meta charset="Shift_JIS"><style>
body{margin:0} iframe{display:block;width:1000px;height:260px;border:1px solid #888;margin:4px}
</style></head><body><script>
window.__loads = {};
window.__host = 'host';
for (const src of decodeURIComponent(location.search.slice(1)).split('|')) {
  const f = document.createElement('iframe');
  f.dataset.src = src;
  window.__loads[src] = 0;
  f.addEventListener('load', () => { window.__loads[src]++; });
  f.src = src;
  document.body.appendChild(f);
}
</script></body></html>"""


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {".html": "text/html; charset=Shift_JIS", "": "application/octet-stream"}

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


class Cdp:
    """A DevTools connection to the browser with flattened sessions for every target."""

    def __init__(self, url):
        self.ws = websocket.create_connection(url, timeout=60, suppress_origin=True)
        self.next_id = 0
        self.responses = {}
        self.events = []
        self.dispatching = False
        self.hits = []           # (report, the vector being worked on)
        self.current = None
        self.pages = {}          # session -> target id of pages opened by the vectors
        self.sessions = {}       # target id -> session, for every target attached

    def send(self, method, params=None, session=None, timeout=60):
        self.next_id += 1
        mid = self.next_id
        message = {"id": mid, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self.ws.send(json.dumps(message))
        deadline = time.time() + timeout
        while mid not in self.responses:
            if time.time() > deadline:
                raise TimeoutError(method)
            self.read_one(deadline)
            self.dispatch()
        answer = self.responses.pop(mid)
        if "error" in answer:
            raise RuntimeError("%s: %s" % (method, answer["error"]))
        return answer.get("result", {})

    def read_one(self, deadline):
        self.ws.settimeout(max(0.001, deadline - time.time()))
        try:
            message = json.loads(self.ws.recv())
        except websocket.WebSocketTimeoutException:
            return
        if "id" in message:
            self.responses[message["id"]] = message
        else:
            self.events.append(message)

    def wait(self, seconds):
        deadline = time.time() + seconds
        while time.time() < deadline:
            self.read_one(deadline)
            self.dispatch()

    def dispatch(self):
        if self.dispatching:
            return
        self.dispatching = True
        try:
            while self.events:
                self.on_event(self.events.pop(0))
        finally:
            self.dispatching = False

    def on_event(self, event):
        method, params, session = event["method"], event.get("params", {}), event.get("sessionId")
        if method == "Target.attachedToTarget":
            self.sessions[params["targetInfo"]["targetId"]] = params["sessionId"]
            self.instrument(params["sessionId"], params["targetInfo"])
        elif method == "Runtime.bindingCalled" and params.get("name") == PROBE:
            self.hits.append((params.get("payload", ""), self.current))
        elif method == "Page.javascriptDialogOpening":
            self.hits.append(("dialog " + params.get("url", ""), self.current))
            try:
                self.send("Page.handleJavaScriptDialog", {"accept": True}, session)
            except Exception:
                pass

    def instrument(self, session, info):
        """Probe first, then let the target run."""
        try:
            if info["type"] in ("page", "iframe"):
                self.send("Page.enable", {}, session)
                self.send("Runtime.enable", {}, session)
                self.send("Runtime.addBinding", {"name": PROBE}, session)
                self.send("Page.addScriptToEvaluateOnNewDocument", {"source": PROBE_SCRIPT}, session)
                self.send("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True,
                                                   "flatten": True}, session)
                if info["type"] == "page" and self.current is not None:
                    self.pages[session] = info["targetId"]
            self.send("Runtime.runIfWaitingForDebugger", {}, session)
        except Exception:
            pass


class Harness:
    def __init__(self, cdp, port, screens):
        self.cdp = cdp
        self.port = port
        self.screens = screens
        # Every page the browser opens from now on, popups too, is attached paused and probed.
        cdp.send("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True, "flatten": True})
        target = cdp.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        deadline = time.time() + 10
        while target not in cdp.sessions and time.time() < deadline:
            cdp.wait(0.05)
        if target not in cdp.sessions:
            session = cdp.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
            cdp.instrument(session, {"type": "page", "targetId": target})
            cdp.sessions[target] = session
        self.session = cdp.sessions[target]
        cdp.send("Emulation.setDeviceMetricsOverride", {"width": 1024, "height": 800, "deviceScaleFactor": 1,
                                                         "mobile": False}, self.session)

    def evaluate(self, expression):
        result = self.cdp.send("Runtime.evaluate", {"expression": expression, "returnByValue": True},
                               self.session)
        return result.get("result", {}).get("value")

    def load_host(self, sources):
        url = "http://127.0.0.1:%d/host.html?%s" % (self.port, "|".join(sources))
        self.cdp.send("Page.navigate", {"url": url}, self.session)
        deadline = time.time() + 30
        while time.time() < deadline:
            self.cdp.wait(0.02)
            loads = self.evaluate("window.__host === 'host' ? Object.values(window.__loads) : null")
            if loads and len(loads) == len(sources) and all(n >= 1 for n in loads):
                break
        self.cdp.wait(SETTLE)

    def frame_state(self, index):
        """'ok', 'frame' (the frame left its page) or 'host' (the host page is gone)."""
        return self.evaluate(
            "(() => { if (window.__host !== 'host') return 'host';"
            " const f = document.querySelectorAll('iframe')[%d];"
            " try { if (window.__loads[f.dataset.src] !== 1 || !f.contentDocument"
            " || f.contentDocument.location.href !== new URL(f.dataset.src, location.href).href) return 'frame'; }"
            " catch (e) { return 'frame'; } return 'ok'; })()" % index) or "host"

    def reload_frame(self, index):
        self.evaluate("(() => { const f = document.querySelectorAll('iframe')[%d];"
                      " window.__loads[f.dataset.src] = 0; f.src = f.dataset.src; })()" % index)
        deadline = time.time() + 10
        while time.time() < deadline:
            self.cdp.wait(0.02)
            if self.evaluate("(() => { const f = document.querySelectorAll('iframe')[%d];"
                             " return window.__loads[f.dataset.src]; })()" % index):
                break
        self.cdp.wait(SETTLE)

    def element(self, frame, i):
        return self.evaluate(
            "(() => { const f = document.querySelectorAll('iframe')[%d]; const d = f.contentDocument;"
            " const all = d.body ? [d.body, ...d.body.querySelectorAll('*')] : [];"
            " const e = all[%d]; if (!e) return null;"
            " try { e.scrollIntoView({block: 'center', inline: 'center'}); } catch (x) {}"
            " const r = e.getBoundingClientRect(), o = f.getBoundingClientRect();"
            " return {x: o.left + 1 + r.left + r.width / 2, y: o.top + 1 + r.top + r.height / 2,"
            " visible: r.width > 0 && r.height > 0 && r.bottom > 0 && r.right > 0}; })()" % (frame, i))

    def events(self, frame, i):
        self.evaluate(
            "(() => { const f = document.querySelectorAll('iframe')[%d]; const d = f.contentDocument;"
            " const all = d.body ? [d.body, ...d.body.querySelectorAll('*')] : []; const e = all[%d];"
            " if (!e) return; const w = d.defaultView;"
            " for (const t of ['pointerover', 'pointerenter', 'mouseover', 'mouseenter', 'mousemove',"
            " 'pointerdown', 'mousedown', 'pointerup', 'mouseup'])"
            "   try { e.dispatchEvent(new w.MouseEvent(t, {bubbles: true, cancelable: true, view: w})); } catch (x) {}"
            " try { e.focus(); } catch (x) {}"
            " try { e.click(); } catch (x) {}"
            " try { e.blur(); } catch (x) {} })()" % (frame, i))

    def mouse(self, x, y):
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            self.cdp.send("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                                        "clickCount": 1}, self.session)

    def run_batch(self, sources, names, shot=None):
        self.cdp.current = names[0]
        self.load_host(sources)
        if shot:
            data = self.cdp.send("Page.captureScreenshot", {"format": "png"}, self.session)["data"]
            with open(os.path.join(self.screens, shot), "wb") as f:
                f.write(base64.b64decode(data))
        for frame, name in enumerate(names):
            self.cdp.current = name
            i = 0
            while i < 200:
                state = self.frame_state(frame)
                if state == "host":
                    self.load_host(sources)
                elif state == "frame":
                    self.reload_frame(frame)
                box = self.element(frame, i)
                if box is None:
                    break
                if box["visible"]:
                    self.mouse(box["x"], box["y"])
                    self.cdp.wait(AFTER_ELEMENT)
                    if self.frame_state(frame) != "ok":
                        self.cdp.wait(SETTLE)
                        i += 1
                        continue
                self.events(frame, i)
                self.cdp.wait(AFTER_ELEMENT)
                i += 1
            self.cdp.wait(0.05)
        self.cdp.wait(SETTLE)
        for session, target in list(self.cdp.pages.items()):
            try:
                self.cdp.send("Target.closeTarget", {"targetId": target})
            except Exception:
                pass
        self.cdp.pages.clear()


def start_browser(profile):
    args = ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--remote-debugging-port=0",
            "--remote-allow-origins=*", "--user-data-dir=" + profile, "--no-first-run",
            "--no-default-browser-check", "--disable-extensions", "--disable-background-networking",
            "--disable-sync", "--mute-audio", "--disable-features=IsolateOrigins,site-per-process",
            "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "--lang=ja", "about:blank"]
    browser = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    port_file = os.path.join(profile, "DevToolsActivePort")
    deadline = time.time() + 60
    while time.time() < deadline:
        if os.path.exists(port_file):
            lines = open(port_file).read().split()
            if len(lines) == 2:
                return browser, "ws://127.0.0.1:%s%s" % (lines[0], lines[1])
        time.sleep(0.1)
    browser.kill()
    raise RuntimeError("chromium did not start")


def main():
    tool, corpus, out = (os.path.abspath(a) for a in sys.argv[1:4])
    if os.path.exists(out):
        shutil.rmtree(out)
    subprocess.run([tool, corpus, out], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(out, "host.html"), "w") as f:
        f.write(HOST_PAGE)
    screens = os.path.join(out, "screens")
    os.makedirs(screens)
    names = open(os.path.join(out, "vectors.txt")).read().split()

    os.chdir(out)
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    profile = tempfile.mkdtemp(prefix="xss-browser-")
    browser, url = start_browser(profile)
    started = time.time()
    counts = {}
    try:
        cdp = Cdp(url)
        harness = Harness(cdp, server.server_address[1], screens)
        for kind in ("safe", "raw"):
            cdp.hits = []
            for b in range(0, len(names), BATCH):
                batch = names[b:b + BATCH]
                shot = "%s-%03d.png" % (kind, b // BATCH) if (b // BATCH) % 10 == 0 else None
                harness.run_batch(["%s/%s.html" % (kind, n) for n in batch], batch, shot)
            counts[kind] = list(cdp.hits)
    finally:
        browser.kill()
        browser.wait()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)

    def by_vector(hits, kind):
        found = {}
        for report, current in hits:
            name = current
            for n in names:
                if "/%s/%s.html" % (kind, n) in report:
                    name = n
            found[name] = found.get(name, 0) + 1
        return found

    safe, raw = by_vector(counts["safe"], "safe"), by_vector(counts["raw"], "raw")
    for name, n in sorted(safe.items()):
        print("EXECUTED after Sanitize and View: %s (%d calls)" % (name, n))
    with open(os.path.join(out, "summary.json"), "w") as f:
        json.dump({"vectors": len(names), "safe": safe, "raw": raw}, f, indent=1, sort_keys=True)
    print("%d vectors in %.0f s" % (len(names), time.time() - started))
    print("filtered pages: %d probe calls from %d vectors" % (len(counts["safe"]), len(safe)))
    print("raw pages (control): %d probe calls from %d vectors" % (len(counts["raw"]), len(raw)))
    # The control proves that the harness finds what executes: most raw vectors must run.
    ok = not safe and len(raw) >= len(names) // 2
    print("%d passed, %d failed" % (1 if ok else 0, 0 if ok else 1))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
