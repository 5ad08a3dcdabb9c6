"""A form page in Debian's Chromium, submitted as a user would: the body the browser posts.

    form_browser.py URL OUT

URL is a page with one form (method post) served by lighttpd; its action is `db`, which reads
the form and answers, after its redirect, with a page of text. Chromium headless loads URL over
the DevTools protocol, takes a screenshot (OUT.png) and submits the form; the form data of the
POST request are read from the protocol's network events (the bytes, as the browser encoded
them). OUT gets the body; the last line printed is "ok: " and the text of the page the browser
ended on. The exit status is 0 on success.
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
from tag_cells_browser import start_browser  # noqa: E402


class Cdp:
    def __init__(self, url):
        self.ws = websocket.create_connection(url, timeout=60, suppress_origin=True)
        self.next_id = 0
        self.events = []

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self.ws.send(json.dumps(message))
        while True:
            answer = json.loads(self.ws.recv())
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer.get("result", {})
            self.events.append(answer)

    def wait_for(self, test, seconds=30):
        deadline = time.time() + seconds
        while time.time() < deadline:
            for event in self.events:
                if test(event):
                    self.events.remove(event)
                    return event
            self.ws.settimeout(max(0.05, deadline - time.time()))
            try:
                self.events.append(json.loads(self.ws.recv()))
            except websocket.WebSocketTimeoutException:
                pass
        raise TimeoutError("no such event")


def stop_browser(browser, cdp):
    """Closes the browser, which lets its helper processes end first; kills it if that fails."""
    try:
        if cdp is not None:
            cdp.send("Browser.close")
        browser.wait(timeout=20)
    except Exception:
        browser.kill()
        browser.wait()


def main():
    url, out = sys.argv[1], sys.argv[2]
    # Chromium's helper processes may still write the profile for a moment after it ends.
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
        browser, port = start_browser(profile)
        cdp = None
        try:
            # The browser's own endpoint: the form is opened in a target made through it.
            version = json.loads(urllib.request.urlopen("http://127.0.0.1:%s/json/version" % port).read())
            cdp = Cdp(version["webSocketDebuggerUrl"])
            target = cdp.send("Target.createTarget", {"url": "about:blank"})["targetId"]
            session = cdp.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
            cdp.send("Page.enable", session=session)
            cdp.send("Network.enable", session=session)
            cdp.send("Page.navigate", {"url": url}, session=session)
            cdp.wait_for(lambda e: e.get("method") == "Page.loadEventFired")
            shot = cdp.send("Page.captureScreenshot", {"format": "png"}, session=session)
            with open(out + ".png", "wb") as f:
                f.write(base64.b64decode(shot["data"]))
            cdp.send("Runtime.evaluate", {"expression": "document.forms[0].submit()"}, session=session)
            sent = cdp.wait_for(lambda e: e.get("method") == "Network.requestWillBeSent"
                                and e["params"]["request"].get("method") == "POST")
            request = sent["params"]["request"]
            entries = request.get("postDataEntries")
            if entries:
                body = b"".join(base64.b64decode(e.get("bytes", "")) for e in entries)
            else:
                body = cdp.send("Network.getRequestPostData", {"requestId": sent["params"]["requestId"]},
                                session=session)["postData"].encode("latin-1")
            # The answer to the POST is a redirect; the page it leads to is the one that loads.
            cdp.wait_for(lambda e: e.get("method") == "Page.loadEventFired")
            answer = cdp.send("Runtime.evaluate", {"expression": "document.body ? document.body.innerText : ''",
                                                   "returnByValue": True}, session=session)
            text = answer.get("result", {}).get("value", "")
        finally:
            stop_browser(browser, cdp)
    with open(out, "wb") as f:
        f.write(body)
    print("ok: " + " ".join(text.split()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
