"""Walks the first steps of the user interface in Debian's Chromium headless, as a new visitor.

    ui_road_browser.py BASE_URL PROGRAM_DIR OUT_DIR ACCOUNT PASSWORD [first-steps]

BASE_URL is lighttpd's root (the program answers at BASE_URL/db), PROGRAM_DIR the program
directory it serves (its setting turns guests away), OUT_DIR where a screenshot and the bytes of
every page shown are kept, ACCOUNT and PASSWORD a user of its users store. Steps: a guest sent
to the login page, with the style sheet, pictures and browser helpers loaded; the
administrator's page before a password exists; the administrator's password set on its page
(a retyped password that differs is refused), after which a visitor without the administrator's
cookie is sent to the administrator's login page, where a wrong password fails and the right one
lets in; a user added, changed and deleted on the users pages; the library-creation right set
there; the user's login through the form; POSTs without "CSRFTicket" that change nothing; the
field stage (ui_road_fields.py) and the record stage (ui_road_records.py); the logout. Every
page shown is fetched again by its address (a GET, also where the page answered a POST) and its
bytes must pass `xmllint --html` without a message. With "first-steps" the stages are left out (the quick walk of the default
tests). Prints "ok: N steps" and exits 0, or prints what failed and exits 1.
"""
import base64
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tag_cells_browser import Page, start_browser  # noqa: E402
from ui_road_fields import walk_fields  # noqa: E402
from ui_road_records import walk_records  # noqa: E402

HELPERS = ["tv_labelOver", "tv_labelOut", "currentDate", "currentDateText", "currentTime",
           "currentDateTime", "currentDateTimeText", "openSearchLookup"]


class Road:
    def __init__(self, page, base, out):
        self.page, self.base, self.out = page, base, out
        self.failures = []
        self.steps = 0

    def wait_loaded(self):
        deadline = time.time() + 30
        while time.time() < deadline:
            if self.page.evaluate("document.readyState") == "complete" and self.page.evaluate(
                    "[...document.images].every(i => i.complete)"):
                return
            time.sleep(0.05)

    def open(self, query):
        self.page.send("Page.navigate", {"url": self.base + "/db?" + query})
        time.sleep(0.2)
        self.wait_loaded()

    def submit(self, form_selector):
        self.page.evaluate("document.querySelector(%r).submit()" % form_selector)
        time.sleep(0.3)
        self.wait_loaded()

    def text(self):
        return self.page.evaluate("document.body ? document.body.innerText : ''") or ""

    def expect(self, condition, message):
        if not condition:
            self.failures.append("step %d: %s" % (self.steps, message))

    # Screenshot and lint of the page now shown; the page's bytes are fetched again by the
    # browser with its cookies, so that xmllint reads what the program wrote.
    def record(self, name):
        self.steps += 1
        shot = self.page.send("Page.captureScreenshot", {"format": "png"})
        with open(os.path.join(self.out, "%02d-%s.png" % (self.steps, name)), "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        body = self.page.send("Runtime.evaluate", {
            "expression": """fetch(location.href, {credentials: 'same-origin'})
                .then(r => r.arrayBuffer()).then(b => {
                  let s = ''; for (const c of new Uint8Array(b)) s += String.fromCharCode(c);
                  return btoa(s); })""",
            "awaitPromise": True, "returnByValue": True})["result"]["value"]
        path = os.path.join(self.out, "%02d-%s.html" % (self.steps, name))
        with open(path, "wb") as f:
            f.write(base64.b64decode(body))
        lint = subprocess.run(["xmllint", "--html", "--noout", path], capture_output=True, text=True)
        messages = without_nobr(lint.stdout + lint.stderr)
        self.expect(lint.returncode == 0 and messages == "", "%s: xmllint: %s" % (name, messages))


# xmllint's messages without those about "<nobr>": the radio buttons of the record form are
# wrapped in it, every browser knows it, and only libxml2's HTML 4 tag table lacks it. A message
# is three lines: the error, the source line and the caret.
def without_nobr(messages):
    lines = messages.splitlines(True)
    kept, i = [], 0
    while i < len(lines):
        if "Tag nobr invalid" in lines[i]:
            i += 3
            continue
        kept.append(lines[i])
        i += 1
    return "".join(kept)


# Japanese words used in the checks: "ようこそ" (welcome) and "管理者として" (as administrator).
WELCOME = "\u3088\u3046\u3053\u305d"
AS_ADMIN = "\u7ba1\u7406\u8005\u3068\u3057\u3066"
SATO = "\u4f50\u85e4"  # "佐藤", a user's name


def libraries(road):
    road.open("page=DBIndex")
    return road.page.evaluate("[...document.querySelectorAll('td.tv-libname')].map(c => c.textContent)")


def walk(road, program_dir, account, password, stages=True):
    # 1. A guest asking for the top page gets the login page: our style sheet applied, both
    #    pictures drawn, the browser helpers defined.
    road.open("page=DBIndex")
    road.expect(road.page.evaluate("!!document.querySelector('input[name=_Account]')"),
                "a guest was not sent to the login page")
    road.expect(WELCOME not in road.text(), "a guest saw the top page")
    result = road.page.send("Runtime.evaluate", {"expression": """(async () => {
        const sizes = [];
        for (const name of ['check20.gif', 'tv_comment20.gif']) {
          const img = new Image(); img.src = '/static/' + name;
          await img.decode().catch(() => {});
          sizes.push(img.naturalWidth + 'x' + img.naturalHeight);
        }
        return {sizes, missing: %s.filter(n => typeof window[n] !== 'function'),
                header: getComputedStyle(document.querySelector('.tv-header')).backgroundColor};
      })()""" % json.dumps(HELPERS), "awaitPromise": True, "returnByValue": True})
    state = result["result"]["value"]
    road.expect(state["sizes"] == ["20x20", "20x20"], "pictures: %r" % state["sizes"])
    road.expect(state["missing"] == [], "browser helpers missing: %r" % state["missing"])
    road.expect(state["header"] == "rgb(47, 93, 138)", "style sheet not applied: %r" % state["header"])
    # The date helpers fill the select lists the program writes ("{fid}.Year" and so on).
    filled = road.page.evaluate("""(() => {
        const f = document.createElement('form');
        f.innerHTML = '<select name="7.Year"><option value="">-</option><option value="2024">2024</option></select>' +
                      '<select name="7.Month"><option value="3">3</option><option value="4">4</option></select>' +
                      '<select name="7.Day"><option value="1">1</option><option value="9">9</option></select>';
        document.body.appendChild(f);
        currentDate(new Date(2024, 3, 9), f.elements, 7);
        const got = [f.elements['7.Year'].value, f.elements['7.Month'].value, f.elements['7.Day'].value].join('/');
        f.remove();
        return got; })()""")
    road.expect(filled == "2024/4/9", "currentDate filled %r" % filled)
    road.record("guest-sent-to-login")

    # 2. Administrator's set-up before any password: the page is open.
    road.open("page=DBAdmin")
    road.expect(AS_ADMIN in road.text(), "administrator page not shown")
    road.record("admin-no-password")
    admin_file = os.path.join(program_dir, "tva", "data", "dbadmin")

    # The password set on its page: a retyped password that differs is refused.
    road.page.evaluate("[...document.querySelectorAll('a')].find(a => a.href.includes('DBAdminPassword')).click()")
    time.sleep(0.3)
    road.wait_loaded()
    road.page.evaluate("document.querySelector('#tv_password').value = 'kanri-pw'; document.querySelector('#tv_retype').value = 'kanri-px'")
    road.submit("#tv_passwordform")
    road.expect(not os.path.exists(admin_file) and "10203" in road.text(), "a differing retype was not refused: %r" % road.text()[:300])
    road.open("page=DBAdminPassword")
    road.page.evaluate("document.querySelector('#tv_password').value = 'kanri-pw'; document.querySelector('#tv_retype').value = 'kanri-pw'")
    road.submit("#tv_passwordform")
    with open(admin_file) as f:
        stored = f.read().split(":")[0]
    road.expect(road.page.evaluate("!!document.querySelector('#tv_saved')") and stored == hashlib.md5(b"kanri-pw").hexdigest(),
                "the administrator's password was not saved: %r" % stored)
    road.record("admin-password-set")

    # 3. With a password set, a visitor without the administrator's cookie is sent to the
    #    administrator's login page ...
    road.page.send("Network.clearBrowserCookies")
    road.open("page=DBAdmin")
    road.expect(road.page.evaluate("!!document.querySelector('input[name=_System][value=Admin]')"),
                "no administrator login form for a guest")
    road.record("admin-login-page")
    # ... a wrong password keeps the visitor out ...
    road.page.evaluate("document.querySelector('#tv_password').value = 'wrong'")
    road.submit("form.tv-form")
    road.expect(AS_ADMIN not in road.text(), "a wrong password was let in")
    road.record("admin-login-wrong")
    # ... and the right one through the form lets in.
    road.open("page=DBAdmin")
    road.page.evaluate("document.querySelector('#tv_password').value = 'kanri-pw'")
    road.submit("form.tv-form")
    road.expect(AS_ADMIN in road.text(), "the administrator login failed: %r" % road.text()[:300])
    road.record("admin-logged-in")

    # The users pages: a user added, changed and, after the confirmation, deleted again.
    road.open("page=DBAdminUsers")
    road.expect(road.page.evaluate("[...document.querySelectorAll('td.tv-account')].map(c => c.textContent)") == [account],
                "users listed: %r" % road.text()[:300])
    road.page.evaluate("document.querySelector('#tv_adduser').click()")
    time.sleep(0.3)
    road.wait_loaded()
    road.page.evaluate("""for (const [id, value] of [['tv_name', %s], ['tv_account', 'sato'], ['tv_mail', 'sato@example.com'],
                                              ['tv_password', 'sato-pw'], ['tv_retype', 'sato-pw']])
                          document.getElementById(id).value = value;""" % json.dumps(SATO))
    road.record("admin-user-add")
    road.submit("#tv_userform")
    listed = road.page.evaluate("[...document.querySelectorAll('#tv_users tr')].slice(1).map(r => [...r.cells].slice(1, 4).map(c => c.textContent))")
    road.expect("added=" in road.page.evaluate("location.href") and
                listed == [[account, account, ""], [SATO, "sato", "sato@example.com"]], "user not added: %r" % listed)
    road.page.evaluate("[...document.querySelectorAll('#tv_users a')].filter(a => a.href.includes('DBAdminUserEdit'))[1].click()")
    time.sleep(0.3)
    road.wait_loaded()
    road.expect(road.page.evaluate("document.querySelector('#tv_account').value") == "sato", "the user form is not filled")
    road.page.evaluate("""document.querySelector('#tv_mail').value = 'sato@example.org';
                          document.querySelector('#tv_password').value = 'sato-pw';
                          document.querySelector('#tv_retype').value = 'sato-pw';""")
    road.submit("#tv_userform")
    mails = road.page.evaluate("[...document.querySelectorAll('td.tv-mail')].map(c => c.textContent)")
    road.expect(mails == ["", "sato@example.org"], "the user was not changed: %r" % mails)
    road.record("admin-user-changed")
    road.page.evaluate("[...document.querySelectorAll('#tv_users a')].filter(a => a.href.includes('DBAdminUserDelete'))[1].click()")
    time.sleep(0.3)
    road.wait_loaded()
    road.expect(road.page.evaluate("document.querySelector('#tv_username').textContent") == SATO, "the confirmation does not name the user")
    road.page.evaluate("document.querySelector('#tv_delete').click()")
    time.sleep(0.3)
    road.wait_loaded()
    accounts = road.page.evaluate("[...document.querySelectorAll('td.tv-account')].map(c => c.textContent)")
    road.expect(accounts == [account], "the user was not deleted: %r" % accounts)
    road.record("admin-user-deleted")

    # 4. The library-creation right, set through its administration page: a POST without
    #    "CSRFTicket" is refused and changes nothing; the form itself saves the setting.
    road.open("page=DBAdminCreate")
    before = road.page.evaluate("document.querySelector('#tv_current').textContent")
    road.record("admin-create-right")
    road.page.send("Runtime.evaluate", {"expression": """fetch(location.pathname, {method: 'POST',
          credentials: 'same-origin', body: new URLSearchParams({page: 'DBAdminCreate', rw: 'db', Create: '1'})})""",
        "awaitPromise": True})
    road.open("page=DBAdminCreate")
    road.expect(road.page.evaluate("document.querySelector('#tv_current').textContent") == before,
                "a POST without a ticket changed the creation right")
    road.page.evaluate("document.querySelector('#tv_create1').checked = true")
    road.submit("form.tv-form")
    after = road.page.evaluate("document.querySelector('#tv_current').textContent")
    road.expect("saved=1" in road.page.evaluate("location.href") and after != before,
                "the creation right was not saved: %r" % after)
    road.record("admin-create-right-saved")

    # 5. The user logs in through the login form and reaches the top page.
    road.open("page=DBLogin")
    road.page.evaluate("""document.querySelector('#tv_account').value = %s;
                          document.querySelector('#tv_password').value = %s;""" % (json.dumps(account), json.dumps(password)))
    road.submit("form.tv-form")
    road.expect(WELCOME in road.text() and account in road.text(), "the login failed: %r" % road.text()[:300])
    road.record("user-logged-in")

    # 6. POSTs without "CSRFTicket" change nothing: the library form's fields alone create no
    #    library, and the top page answers with a redirect.
    status = road.page.send("Runtime.evaluate", {"expression": """fetch(location.pathname, {method: 'POST',
          credentials: 'same-origin', body: new URLSearchParams({page: 'DBDatabaseAdd', rw: 'di', Name: 'forged',
          Cols: '1', Name1: 'a', Type1: 'String'})}).then(r => r.status)""",
        "awaitPromise": True, "returnByValue": True})["result"]["value"]
    road.expect(status == 200 and libraries(road) == [], "a POST without a ticket created a library (status %r)" % status)
    road.page.evaluate("document.querySelector('input[name=page][value=DBIndex]').form.submit()")
    time.sleep(0.3)
    road.wait_loaded()
    road.expect("sent=1" in road.page.evaluate("location.href"), "the POST was not redirected")
    road.record("post-without-ticket")

    if stages:
        library = walk_fields(road)
        walk_records(road, library)

    # 7. Logging out through the header's link: the top page asks for a login again.
    road.page.evaluate("[...document.querySelectorAll('.tv-header a')].find(a => a.href.includes('_Logout')).click()")
    time.sleep(0.3)
    road.wait_loaded()
    road.open("page=DBIndex")
    road.expect(road.page.evaluate("!!document.querySelector('input[name=_Account]')") and account not in road.text(),
                "still logged in after the logout")
    road.record("logged-out")


def drive(base, out, prefix, walker):
    """Starts Chromium, walks `walker(road)` and reports: prints "ok: N steps" and returns 0, or
    prints every failure seen (also those before an exception broke the walk off) and returns 1."""
    os.makedirs(out, exist_ok=True)
    profile = tempfile.mkdtemp(prefix=prefix)
    browser, port = start_browser(profile)
    try:
        page = Page(port)
        page.send("Page.enable")
        page.send("Runtime.enable")
        road = Road(page, base, out)
        try:
            walker(road)
        except Exception:
            # What failed before the walk broke off tells more than the breaking point alone.
            print("\n".join(road.failures))
            raise
    finally:
        browser.kill()
        browser.wait()
        shutil.rmtree(profile, ignore_errors=True)
    if road.failures:
        print("\n".join(road.failures))
        return 1
    print("ok: %d steps" % road.steps)
    return 0


def main():
    base, program_dir, out, account, password = sys.argv[1:6]
    stages = sys.argv[6:7] != ["first-steps"]
    return drive(base, out, "ui-road-browser-", lambda road: walk(road, program_dir, account, password, stages))

if __name__ == "__main__":
    sys.exit(main())
