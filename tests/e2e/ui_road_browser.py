"""Walks the user interface in Debian's Chromium headless, from the first visit of a fresh
installation to a user's library with a record in it.

    ui_road_browser.py BASE_URL PROGRAM_DIR OUT_DIR ACCOUNT PASSWORD [first-steps | MAIL_SERVERS_JSON STORE_COPY]

BASE_URL is lighttpd's root (the program answers at BASE_URL/db), PROGRAM_DIR the program
directory it serves, empty as tools/run-server.sh lays it out (every store is made through the
pages), OUT_DIR where a screenshot and the bytes of every page shown are kept, ACCOUNT and
PASSWORD the user the administrator adds. Steps: the first visit of any page (also the
administrator's menu and login) shows the page that sets the administrator's password and
whether guests may see anything, with the style sheet, pictures and browser helpers loaded; a
retyped password that differs is refused; the password saved with guests refused lets its setter
in; a guest is then sent to the login page and a visitor without the administrator's cookie to
the administrator's login, where a wrong password fails and the right one lets in; the user is
added on the users pages (and another one added, changed and deleted); the library-creation
right set; the user's login through the form; POSTs without "CSRFTicket" that change nothing;
the user's library made on its page, opened from the top page, a field added from its list and a
record added and seen in the list; with the stages, the field stage (ui_road_fields.py), the
record stage (ui_road_records.py), the query stage (ui_road_queries.py), the view stage
(ui_road_views.py), the copy stage (ui_road_copies.py), the settings stage
(ui_road_settings.py), the portlet stage (ui_road_portlets.py) and the import stage
(ui_road_imports.py) and, given MAIL_SERVERS_JSON (the servers of walk_mail in
ui_road_mail.py), the mail stage (ui_road_mail.py), then the work-group stage (ui_road_group.py,
with a mail only given the servers, and ending with the store check of the whole program
directory), each as two users the administrator adds for it; the administrator's and the user's logout from the header. Every page shown is fetched again by its address (a GET,
also where the page answered a POST) and its bytes must pass `xmllint --html` without a
message. With "first-steps" the stages are left out (the quick walk of the default tests).
Prints "ok: N steps" and exits 0, or prints what failed and exits 1.

The stages also hold the administrator's own: right after the creation right, the
administration stage (ui_road_admin.py: groups, users and groups from CSV, the login rules, the
password lifetime on a clock run ahead, the connection to the other product, with STORE_COPY its
sqlite_store_copy tool), which needs the test build `db_clock` serving as `db`; after the user's
first library, the maintenance window set and cancelled beside a second browser (ui_road_maint.py);
after the import stage, with guests let in by the administrator and turned away again after, the
comment and feed stage (ui_road_feeds.py) and the folder stage (ui_road_folders.py).
"""
import base64
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tag_cells_browser import Page, kill_browser, start_browser  # noqa: E402
from ui_road_admin import admin_enters, guests_rule, walk_admin  # noqa: E402
from ui_road_copies import walk_copies  # noqa: E402
from ui_road_feeds import walk_feeds  # noqa: E402
from ui_road_fields import act, walk_fields  # noqa: E402
from ui_road_folders import walk_folders  # noqa: E402
from ui_road_group import store_checker, walk_group  # noqa: E402
from ui_road_imports import walk_imports  # noqa: E402
from ui_road_mail import walk_mail  # noqa: E402
from ui_road_portlets import walk_portlets  # noqa: E402
from ui_road_queries import walk_queries  # noqa: E402
from ui_road_records import add_user, login, walk_records  # noqa: E402
from ui_road_settings import walk_settings  # noqa: E402
from ui_road_views import walk_views  # noqa: E402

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
        self.lint(name, self.fetched())

    def fetched(self, form=None):
        """The bytes the program answers, with the browser's cookies, to the page shown asked for
        again by its address, or to form ([name, value] pairs) posted to it."""
        request = "location.href, {credentials: 'same-origin'}"
        if form is not None:
            request = ("location.pathname, {method: 'POST', credentials: 'same-origin', body: new URLSearchParams(%s)}"
                       % json.dumps(form))
        body = self.page.send("Runtime.evaluate", {
            "expression": """fetch(%s)
                .then(r => r.arrayBuffer()).then(b => {
                  let s = ''; for (const c of new Uint8Array(b)) s += String.fromCharCode(c);
                  return btoa(s); })""" % request,
            "awaitPromise": True, "returnByValue": True})["result"]["value"]
        return base64.b64decode(body)

    def lint(self, name, body):
        """Keeps the bytes of a page as name (after the step's number) and runs xmllint on them."""
        path = os.path.join(self.out, "%02d-%s.html" % (self.steps, name))
        with open(path, "wb") as f:
            f.write(body)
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


# Japanese words used in the checks: "ようこそ" (welcome), "管理者として" (as administrator),
# "佐藤" (a user's name), and the user's first library "メモ" (notes) with its fields "件名"
# (subject) and "数量" (quantity).
WELCOME = "\u3088\u3046\u3053\u305d"
# "管理者としてログインしています" (logged in as the administrator), the administration page's
# sentence: the guests' header link to the administrator's login begins with the same words.
AS_ADMIN = "\u7ba1\u7406\u8005\u3068\u3057\u3066\u30ed\u30b0\u30a4\u30f3\u3057\u3066\u3044\u307e\u3059"
SATO = "\u4f50\u85e4"
NOTES, SUBJECT, QUANTITY = "\u30e1\u30e2", "\u4ef6\u540d", "\u6570\u91cf"


def libraries(road):
    road.open("page=DBIndex")
    return road.page.evaluate("[...document.querySelectorAll('td.tv-libname')].map(c => c.textContent)")


def follow(road, selector):
    """Clicks the link or button of selector and waits for the next page."""
    act(road, "document.querySelector(%s).click()" % json.dumps(selector))


def shows(road, selector):
    return road.page.evaluate("!!document.querySelector(%s)" % json.dumps(selector))


def set_values(road, values):
    road.page.evaluate("""for (const [id, value] of Object.entries(%s)) {
                            const e = document.getElementById(id);
                            if (e.type === 'radio' || e.type === 'checkbox') e.checked = value; else e.value = value; }"""
                       % json.dumps(values))


def check_page_kit(road):
    """Our style sheet applied, both pictures drawn, the browser helpers defined."""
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


def store_files(program_dir):
    data = os.path.join(program_dir, "tva", "data")
    return sorted(n for n in os.listdir(data) if n.endswith(".odb")) if os.path.isdir(data) else []


def first_visit(road, program_dir):
    """The fresh installation: every page leads to the administrator's password and the guests'
    choice; the password saved with guests refused lets its setter in."""
    road.expect(store_files(program_dir) == [], "stores before the first visit: %r" % store_files(program_dir))
    admin_file = os.path.join(program_dir, "tva", "data", "dbadmin")
    for query in ["page=DBIndex", "page=DBAdmin", "page=DBAdminUsers", "page=DBLoginAdmin", "page=DBLogin",
                  "page=DBDatabaseAdd"]:
        road.open(query)
        road.expect(shows(road, "#tv_firstform") and AS_ADMIN not in road.text(),
                    "%s: the first visit did not lead to the administrator's password: %r" % (query, road.text()[:200]))
    road.expect(road.page.evaluate("document.querySelector('#tv_guests1').checked") and
                not road.page.evaluate("document.querySelector('#tv_guests0').checked"),
                "guests are not refused unless chosen")
    check_page_kit(road)
    road.record("first-visit")
    # The administrator's login refuses nothing silently: it leads to the same page.
    login = road.page.send("Runtime.evaluate", {"expression": """fetch(location.pathname, {method: 'POST',
          credentials: 'same-origin', body: new URLSearchParams({page: 'DBAdmin', _System: 'Admin', Password: 'guess',
          CSRFTicket: document.querySelector('input[name=CSRFTicket]').value})})
          .then(r => r.text())""", "awaitPromise": True, "returnByValue": True})["result"]["value"]
    road.expect("tv_firstform" in login, "the administrator's login did not lead to the password page: %r" % login[-300:])
    road.open("page=DBIndex")
    set_values(road, {"tv_password": "kanri-pw", "tv_retype": "kanri-px"})
    road.submit("#tv_firstform")
    road.expect(not os.path.exists(admin_file) and "10203" in road.text(),
                "a differing retype was not refused: %r" % road.text()[:300])
    road.open("page=DBIndex")
    set_values(road, {"tv_password": "kanri-pw", "tv_retype": "kanri-pw"})
    road.submit("#tv_firstform")
    stored = open(admin_file).read().split(":")[0] if os.path.exists(admin_file) else ""
    road.expect(shows(road, "#tv_first") and AS_ADMIN in road.text() and stored == hashlib.md5(b"kanri-pw").hexdigest(),
                "the administrator's password was not saved: %r %r" % (stored, road.text()[:300]))
    road.expect(shows(road, "#tv_hadminout"), "the header does not show the administrator's logout")
    road.record("admin-password-set")


def admin_login(road):
    """A guest is sent to the login page; a visitor without the administrator's cookie to the
    administrator's login, where a wrong password fails and the right one lets in."""
    road.page.send("Network.clearBrowserCookies")
    road.open("page=DBIndex")
    road.expect(shows(road, "input[name=_Account]") and WELCOME not in road.text(),
                "a guest was not sent to the login page")
    road.record("guest-sent-to-login")
    follow(road, "#tv_hadmin")
    road.expect(shows(road, "input[name=_System][value=Admin]"), "no administrator login form for a guest")
    road.record("admin-login-page")
    road.page.evaluate("document.querySelector('#tv_password').value = 'wrong'")
    road.submit("form.tv-form")
    road.expect(AS_ADMIN not in road.text(), "a wrong password was let in")
    road.record("admin-login-wrong")
    road.open("page=DBAdmin")
    road.page.evaluate("document.querySelector('#tv_password').value = 'kanri-pw'")
    road.submit("form.tv-form")
    road.expect(AS_ADMIN in road.text(), "the administrator login failed: %r" % road.text()[:300])
    road.record("admin-logged-in")


def admin_users(road, account, password):
    """The users pages: the user added; another one added, changed and, after the confirmation,
    deleted again."""
    road.open("page=DBAdminUsers")
    road.expect(road.page.evaluate("document.querySelectorAll('td.tv-account').length") == 0,
                "users on a fresh installation: %r" % road.text()[:300])
    for name, user, mail, secret in [(account, account, "", password), (SATO, "sato", "sato@example.com", "sato-pw")]:
        road.open("page=DBAdminUsers")
        follow(road, "#tv_adduser")
        set_values(road, {"tv_name": name, "tv_account": user, "tv_mail": mail, "tv_password": secret,
                          "tv_retype": secret})
        road.record("admin-user-add")
        road.submit("#tv_userform")
    listed = road.page.evaluate("[...document.querySelectorAll('#tv_users tr')].slice(1).map(r => [...r.cells].slice(1, 4).map(c => c.textContent))")
    road.expect("added=" in road.page.evaluate("location.href") and
                listed == [[account, account, ""], [SATO, "sato", "sato@example.com"]], "users not added: %r" % listed)
    road.page.evaluate("[...document.querySelectorAll('#tv_users a')].filter(a => a.href.includes('DBAdminUserEdit'))[1].click()")
    time.sleep(0.3)
    road.wait_loaded()
    road.expect(road.page.evaluate("document.querySelector('#tv_account').value") == "sato", "the user form is not filled")
    set_values(road, {"tv_mail": "sato@example.org", "tv_password": "sato-pw", "tv_retype": "sato-pw"})
    road.submit("#tv_userform")
    mails = road.page.evaluate("[...document.querySelectorAll('td.tv-mail')].map(c => c.textContent)")
    road.expect(mails == ["", "sato@example.org"], "the user was not changed: %r" % mails)
    road.record("admin-user-changed")
    # Renamed with the password boxes left as the form opens: the old password still logs in.
    road.page.evaluate("[...document.querySelectorAll('#tv_users a')].filter(a => a.href.includes('DBAdminUserEdit'))[1].click()")
    time.sleep(0.3)
    road.wait_loaded()
    road.expect(road.page.evaluate("document.querySelector('#tv_password').value + document.querySelector('#tv_retype').value") == "",
                "the user form opens with a password typed")
    set_values(road, {"tv_name": SATO + "2"})
    road.submit("#tv_userform")
    names = road.page.evaluate("[...document.querySelectorAll('td.tv-username')].map(c => c.textContent)")
    road.expect(names == [account, SATO + "2"], "the user was not renamed: %r" % names)
    road.open("page=DBLogin")
    road.page.evaluate("""document.querySelector('#tv_account').value = 'sato';
                          document.querySelector('#tv_password').value = 'sato-pw';""")
    road.submit("form.tv-form")
    road.expect(WELCOME in road.text() and SATO + "2" in road.text(),
                "the renamed user's old password does not log in: %r" % road.text()[:300])
    road.record("renamed-user-logged-in")
    # The user's logout ends the session, the administrator's login with it.
    follow(road, "#tv_hlogout")
    road.open("page=DBAdmin")
    road.page.evaluate("document.querySelector('#tv_password').value = 'kanri-pw'")
    road.submit("form.tv-form")
    road.open("page=DBAdminUsers")
    road.page.evaluate("[...document.querySelectorAll('#tv_users a')].filter(a => a.href.includes('DBAdminUserDelete'))[1].click()")
    time.sleep(0.3)
    road.wait_loaded()
    road.expect(road.page.evaluate("document.querySelector('#tv_username').textContent") == SATO + "2",
                "the confirmation does not name the user")
    road.page.evaluate("document.querySelector('#tv_delete').click()")
    time.sleep(0.3)
    road.wait_loaded()
    accounts = road.page.evaluate("[...document.querySelectorAll('td.tv-account')].map(c => c.textContent)")
    road.expect(accounts == [account], "the user was not deleted: %r" % accounts)
    road.record("admin-user-deleted")


def creation_right(road):
    """The creation right, set through its administration page: a fresh installation lets only
    logged-in users create folders; a POST without "CSRFTicket" is refused and changes nothing;
    the form itself saves the setting (guests let in, then kept out again)."""
    road.open("page=DBAdminCreate")
    before = road.page.evaluate("document.querySelector('#tv_current').textContent")
    road.expect(road.page.evaluate("document.querySelector('#tv_create1').checked"),
                "a fresh installation lets guests create folders: %r" % before)
    road.record("admin-create-right")
    road.page.send("Runtime.evaluate", {"expression": """fetch(location.pathname, {method: 'POST',
          credentials: 'same-origin', body: new URLSearchParams({page: 'DBAdminCreate', rw: 'db', Create: '0'})})""",
        "awaitPromise": True})
    road.open("page=DBAdminCreate")
    road.expect(road.page.evaluate("document.querySelector('#tv_current').textContent") == before,
                "a POST without a ticket changed the creation right")
    for choice in ("#tv_create0", "#tv_create1"):
        road.page.evaluate("document.querySelector('%s').checked = true" % choice)
        road.submit("form.tv-form")
        after = road.page.evaluate("document.querySelector('#tv_current').textContent")
        road.expect("saved=1" in road.page.evaluate("location.href") and (after != before) == (choice == "#tv_create0"),
                    "the creation right %s was not saved: %r" % (choice, after))
    road.record("admin-create-right-saved")


def user_login(road, account, password):
    """The user logs in through the login form and reaches the top page; POSTs without
    "CSRFTicket" change nothing."""
    road.open("page=DBLogin")
    road.page.evaluate("""document.querySelector('#tv_account').value = %s;
                          document.querySelector('#tv_password').value = %s;""" % (json.dumps(account), json.dumps(password)))
    road.submit("form.tv-form")
    road.expect(WELCOME in road.text() and account in road.text(), "the login failed: %r" % road.text()[:300])
    road.expect(not road.page.evaluate("[...document.querySelectorAll('input[type=submit]')].length"),
                "the top page offers a button that does nothing")
    road.record("user-logged-in")
    # The library form's fields alone create no library, and the top page answers a POST without
    # its ticket with a redirect to itself.
    status = road.page.send("Runtime.evaluate", {"expression": """fetch(location.pathname, {method: 'POST',
          credentials: 'same-origin', body: new URLSearchParams({page: 'DBDatabaseAdd', rw: 'di', Name: 'forged',
          Cols: '1', Name1: 'a', Type1: 'String'})}).then(r => r.status)""",
        "awaitPromise": True, "returnByValue": True})["result"]["value"]
    road.expect(status == 200 and libraries(road) == [], "a POST without a ticket created a library (status %r)" % status)
    redirected = road.page.send("Runtime.evaluate", {"expression": """fetch(location.pathname, {method: 'POST',
          credentials: 'same-origin', body: new URLSearchParams({page: 'DBIndex'})}).then(r => r.redirected && r.url)""",
        "awaitPromise": True, "returnByValue": True})["result"]["value"]
    road.expect(bool(redirected) and redirected.endswith("page=DBIndex"), "the POST was not redirected: %r" % redirected)
    road.record("post-without-ticket")


def first_library(road):
    """The user's own library: made on its page, opened by its name from the top page, a field
    added from the design reached from its list, a record added and seen in the list."""
    road.open("page=DBIndex")
    follow(road, "#tv_addlib")
    # One field row: the form is drawn again for that many.
    road.page.evaluate("document.querySelector('#tv_cols').value = '1'")
    road.submit("form.tv-cols")
    road.page.evaluate("""(() => { const f = document.querySelector('form.tv-form');
                          f.elements['Name'].value = %s; f.elements['Name1'].value = %s;
                          f.elements['Type1'].value = 'String'; })()""" % (json.dumps(NOTES), json.dumps(SUBJECT)))
    road.record("library-form")
    road.submit("form.tv-form")
    road.expect(road.page.evaluate("[...document.querySelectorAll('td.tv-libname')].map(c => c.textContent)") == [NOTES],
                "the library is not listed: %r" % road.text()[:300])
    road.record("library-created")
    road.page.evaluate("[...document.querySelectorAll('td.tv-libname a')].find(a => a.textContent === %s).click()" % json.dumps(NOTES))
    time.sleep(0.3)
    road.wait_loaded()
    did = int(re.search(r"DID=(\d+)", road.page.evaluate("location.href")).group(1))
    road.expect(road.page.evaluate("(document.querySelector('#tv_hlib') || {}).textContent") == NOTES and
                road.page.evaluate("document.querySelectorAll('#tv_records td.tv-rnumber').length") == 0,
                "the library's name does not open its empty list: %r" % road.text()[:300])
    road.record("library-list-empty")
    follow(road, "#tv_design")
    road.expect(shows(road, "#tv_fields") and road.page.evaluate("document.querySelector('#tv_hlib').textContent") == NOTES,
                "the list does not lead to the design")
    road.open("page=DBFieldEdit&DID=%d" % did)
    road.page.evaluate("document.querySelector('#tv_name').value = %s" % json.dumps(QUANTITY))
    act(road, """(() => { const s = document.querySelector('#tv_type');
                          s.value = 'Number'; s.dispatchEvent(new Event('change')); })()""")
    road.submit("#tv_fieldform")
    names = road.page.evaluate("[...document.querySelectorAll('#tv_fields .tv-fieldname')].map(c => c.textContent)")
    road.expect(names == [SUBJECT, QUANTITY], "the field was not added: %r" % names)
    road.record("field-added")
    follow(road, "#tv_records")
    follow(road, "#tv_add")
    road.page.evaluate("""(() => { const form = document.querySelector('#tv_recordform');
        const inputs = [...form.querySelectorAll('input[type=text]')].filter(e => /^\\d+$/.test(e.name));
        inputs[0].value = %s; inputs[1].value = '12'; })()""" % json.dumps(SUBJECT + " 1"))
    road.record("record-form")
    road.submit("#tv_recordform")
    road.expect(shows(road, "#tv_rnumber"), "the record was not saved: %r" % road.text()[:300])
    road.record("record-saved")
    follow(road, "#tv_list")
    rows = road.page.evaluate("[...document.querySelectorAll('#tv_records tr')].slice(1).map(r => [...r.cells].map(c => c.innerText.trim()))")
    road.expect(rows == [["1", SUBJECT + " 1", "12"]], "the record is not in the list: %r" % rows)
    road.record("record-listed")


def as_new_users(road, names, stage):
    """stage(road, owner, other) as two users new to the installation, whose accounts are names
    and passwords each account with "-pw", added now by the administrator; owner logs in."""
    owner, other = (add_user(road, name, name + "-pw") for name in names)
    login(road, *owner)
    stage(road, owner, other)


def walk(road, program_dir, account, password, stages=True, mail_servers=None, store_copy=None):
    first_visit(road, program_dir)
    admin_login(road)
    admin_users(road, account, password)
    creation_right(road)
    if stages:
        # The administration stage; it leaves the browser without a login.
        as_new_users(road, ("ichiro", "taro"),
                     lambda road, owner, other: walk_admin(road, program_dir, owner, other, store_copy))
        admin_enters(road)
    user_login(road, account, password)
    first_library(road)
    road.expect(store_files(program_dir) == ["db.odb", "dbuser.odb", "syslog.odb"],
                "the stores made through the pages: %r" % store_files(program_dir))

    if stages:
        # The maintenance window while the user's one library is all there is. Taken here, not
        # at the top: that stage takes the road's driver when it loads.
        from ui_road_maint import beside_second, walk_window
        beside_second(road, walk_window, program_dir, (account, password))
        library = walk_fields(road)
        walk_records(road, library)
        # The stages each as two users new to the installation, added now; then the road's user again.
        for names, stage in [(("saburo", "shiro"), walk_queries), (("goro", "rokuro"), walk_views),
                             (("shichiro", "hachiro"), walk_copies), (("kuro", "shiro2"), walk_settings),
                             (("hyakuro", "senro"), walk_portlets), (("juro", "juichi"), walk_imports)]:
            as_new_users(road, names, stage)
        # The comment and feed stage and the folder stage show what guests see: the administrator
        # lets guests in for them and turns them away again after (the folder stage ends as a guest).
        guests_rule(road, True)
        as_new_users(road, ("kyuro", "nijuro"), walk_feeds)
        as_new_users(road, ("sanjuro", "yonjuro"), walk_folders)
        admin_enters(road)
        guests_rule(road, False)
        # The mail stage likewise, against the test's mail servers.
        if mail_servers:
            as_new_users(road, ("juni", "jusan"),
                         lambda road, owner, other: walk_mail(road, owner, other, mail_servers))
        # The work-group stage last, since it ends with the check of every store made.
        as_new_users(road, ("hancho", "hanin"), lambda road, owner, other: walk_group(
            road, owner, other, program_dir, store_checker(road), mail_servers))
        login(road, account, password)

    # The header's logouts: the administrator's first (the user stays logged in), then the user's;
    # the top page then asks for a login again.
    road.open("page=DBIndex")
    follow(road, "#tv_hadminout")
    road.expect(account in road.text() and not shows(road, "#tv_hadminout"), "the administrator's logout failed")
    road.open("page=DBAdminUsers")
    road.expect(shows(road, "input[name=_System][value=Admin]"), "the administrator's pages open after the logout")
    road.open("page=DBIndex")
    follow(road, "#tv_hlogout")
    road.open("page=DBIndex")
    road.expect(shows(road, "input[name=_Account]") and account not in road.text(),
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
        # Stages that follow a window the page opens ask the browser for its targets.
        road.port = port
        try:
            walker(road)
        except Exception:
            # What failed before the walk broke off tells more than the breaking point alone.
            print("\n".join(road.failures))
            raise
    finally:
        kill_browser(browser, profile)
    if road.failures:
        print("\n".join(road.failures))
        return 1
    print("ok: %d steps" % road.steps)
    return 0


def drive_alone(prefix, walk_stage):
    """Runs a stage alone, as its script's main: the arguments are BASE_URL OUT_DIR ACCOUNT
    PASSWORD OTHER_ACCOUNT OTHER_PASSWORD; the empty program directory's first visit and both
    users are set up over HTTP, ACCOUNT logs in through the login form and walk_stage(road,
    owner, other) is walked with both (account, password) pairs."""
    from field_pages_http import install
    base, out, account, password, other_account, other_password = sys.argv[1:7]
    install(base, [(account, password), (other_account, other_password)])

    def walker(road):
        login(road, account, password)
        walk_stage(road, (account, password), (other_account, other_password))
    return drive(base, out, prefix, walker)


def main():
    base, program_dir, out, account, password = sys.argv[1:6]
    stages = sys.argv[6:7] != ["first-steps"]
    servers = json.loads(sys.argv[6]) if stages and len(sys.argv) > 6 else None
    store_copy = sys.argv[7] if stages else None
    return drive(base, out, "ui-road-browser-",
                 lambda road: walk(road, program_dir, account, password, stages, servers, store_copy))

if __name__ == "__main__":
    sys.exit(main())
