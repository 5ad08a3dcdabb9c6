"""The administration stage of the browser road: groups, a user's groups, users and groups read
from CSV files, and the password pages, walked in the browser by the administrator and by users.

    walk_admin(road, program_dir, owner, other, store_copy)

owner and other are (account, password) of two users the administrator added; the browser holds
owner's login. The administrator logs in through his login page and, from the administration
page, makes two groups, puts other into one of them on other's page, and imports users and groups
from CSV files that python3 writes (cp932): the users and groups pages then list what python3
reads from the same files. A minimum password length refuses a shorter password on the user
form; guests are let in (a visitor without a cookie sees the top page) and turned away again,
and a guest is turned away from those pages. The password rules get a lifetime; with the
program's clock run ahead (the file clock-shift beside the test build of `db`, removed again
after this step), owner's login lands on the page of a run-out password, which holds every
page until the change, and owner gets in with the new password. The help opens for a guest, and the top page's
login logs other in. Last, a fixture installation of the other product is connected on the page
of the Ombrel connection: its users are a copy, made before the import, of the users store that
the pages made, kept in SQLite (written by the sqlite_store_copy tool) in the folder that its
"px.ini" (CR LF) names. Then other logs in and the imported yamada cannot; the administrator takes
the connected users over after a confirmation, the dated backup holds the store as it was, other
still logs in and yamada still cannot. Every page shown is recorded (screenshot, bytes, xmllint).

Run alone (tests/e2e/ui_admin_browser_slow_test.cc):

    ui_road_admin.py BASE_URL PROGRAM_DIR OUT_DIR ACCOUNT PASSWORD OTHER_ACCOUNT OTHER_PASSWORD STORE_COPY

on an empty program directory: the first visit and both users are set up over HTTP, ACCOUNT logs
in through the login form and the stage is walked; prints "ok: N steps" and exits 0, or prints
what failed and exits 1.
"""
import json
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from import_pages_http import csv_bytes, read_back  # noqa: E402
from ui_road_fields import act  # noqa: E402
from ui_road_records import login  # noqa: E402

DAY = 86400
# The groups made on the page: "営業" (sales) and "開発" (development); the imported user
# "山田 花子" with the groups "総務" (general affairs) and "経理" (accounts).
SALES, DEVELOPMENT = "\u55b6\u696d", "\u958b\u767a"
YAMADA, GENERAL, ACCOUNTS = "\u5c71\u7530 \u82b1\u5b50", "\u7dcf\u52d9", "\u7d4c\u7406"


def click(road, selector):
    act(road, "document.querySelector(%s).click()" % json.dumps(selector))


def type_into(road, values):
    road.page.evaluate("""for (const [id, value] of Object.entries(%s)) {
                            const e = document.getElementById(id);
                            if (e.type === 'checkbox') e.checked = value; else e.value = value; }""" % json.dumps(values))


def listed(road, table, cells):
    """The texts of the given cell classes of every row of the table."""
    return road.page.evaluate("""[...document.querySelectorAll('#%s tr')].slice(1).map(r =>
        %s.map(c => (r.querySelector('td.' + c) || {innerText: ''}).innerText.trim()))""" % (table, json.dumps(cells)))


def admin_enters(road):
    road.open("page=DBAdmin")
    road.page.evaluate("document.querySelector('#tv_password').value = 'kanri-pw'")
    road.submit("form.tv-form")
    road.expect(road.page.evaluate("!!document.querySelector('#tv_groupslink')"),
                "the administration does not link the groups: %r" % road.text()[:300])
    road.record("admin-menu")


def make_groups(road):
    click(road, "#tv_groupslink")
    for name, key in ((SALES, "S1"), (DEVELOPMENT, "D1")):
        type_into(road, {"tv_name": name, "tv_key": key})
        road.submit("#tv_addform")
    rows = listed(road, "tv_groups", ["tv-groupname", "tv-key"])
    road.expect(rows == [[SALES, "S1"], [DEVELOPMENT, "D1"]], "groups made: %r" % rows)
    road.record("admin-groups-made")
    # A key taken already is refused and shows its message.
    type_into(road, {"tv_name": "x", "tv_key": "S1"})
    road.submit("#tv_addform")
    road.expect("13796" in road.text(), "a taken key: %r" % road.text()[:300])
    road.record("admin-group-key-taken")


def change_membership(road, other):
    road.open("page=DBAdminUsers")
    act(road, """[...document.querySelectorAll('#tv_users td.tv-account')].find(c =>
        c.textContent === %s).closest('tr').querySelector('a').click()""" % json.dumps(other[0]))
    road.page.evaluate("""[...document.querySelector('#tv_aid').options].forEach(o => o.selected = o.text === %s)"""
                       % json.dumps(DEVELOPMENT))
    road.record("admin-membership-chosen")
    click(road, "#tv_addgroup")
    mine = road.page.evaluate("[...document.querySelector('#tv_rid').options].map(o => o.text)")
    road.expect(road.page.evaluate("!!document.querySelector('#tv_groupsdone')") and mine == [DEVELOPMENT],
                "the group was not added: %r" % mine)
    road.record("admin-membership-changed")
    road.open("page=DBAdminGroups")
    members = listed(road, "tv_groups", ["tv-groupname", "tv-members"])
    road.expect(members == [[SALES, ""], [DEVELOPMENT, other[0]]], "the groups' members: %r" % members)


def import_files(road, out):
    groups = [["", GENERAL, "G-SOUMU"], [ACCOUNTS, "G-KEIRI"]]
    users = [["", YAMADA, "yamada", "yamada@example.com", "ya-pw", GENERAL, ACCOUNTS],
             ["", "\u9234\u6728, \u4e00\u90ce", "suzuki", "", "su-pw", SALES]]
    paths = {}
    for name, rows in (("Group", groups), ("User", users)):
        paths[name] = os.path.join(out, "import-%s.csv" % name.lower())
        with open(paths[name], "wb") as f:
            f.write(csv_bytes(rows))
    road.open("page=DBAdmin")
    click(road, "#tv_importlink")
    road.page.send("DOM.enable")
    for name, path in paths.items():
        document = road.page.send("DOM.getDocument")
        node = road.page.send("DOM.querySelector", {"nodeId": document["root"]["nodeId"],
                                                     "selector": "#tv_importform input[name=%s]" % name})
        road.page.send("DOM.setFileInputFiles", {"nodeId": node["nodeId"], "files": [path]})
    road.record("admin-import-form")
    click(road, "#tv_import")
    road.expect(road.page.evaluate("!!document.querySelector('#tv_done')"), "the import failed: %r" % road.text()[:300])
    road.record("admin-imported")
    # What python3 reads from the files is what the pages list.
    with open(paths["User"], "rb") as f:
        read_users = read_back(f.read())
    road.open("page=DBAdminUsers")
    shown = {row[1]: row for row in listed(road, "tv_users", ["tv-username", "tv-account", "tv-mail", "tv-groups"])}
    for row in read_users:
        want = [row[1], row[2], row[3], "".join(row[5:])]
        road.expect(shown.get(row[2]) == want, "user %r imported as %r" % (row[2], shown.get(row[2])))
    road.record("admin-users-imported")
    with open(paths["Group"], "rb") as f:
        read_groups = [r[1:3] if r[0] == "" else r[0:2] for r in read_back(f.read())]
    road.open("page=DBAdminGroups")
    keys = listed(road, "tv_groups", ["tv-groupname", "tv-key"])
    road.expect(all(g in keys for g in read_groups), "groups imported as %r" % keys)
    road.record("admin-groups-imported")


def keep_cookies(road):
    """The browser's cookies, which it then forgets."""
    kept = road.page.send("Network.getAllCookies")["cookies"]
    road.page.send("Network.clearBrowserCookies")
    return kept


def restore_cookies(road, kept):
    road.page.send("Network.setCookies", {"cookies": [{k: c[k] for k in ("name", "value", "domain", "path") if k in c}
                                                      for c in kept]})


def guests_denied(road):
    kept = keep_cookies(road)
    for page in ("DBAdminGroups", "DBAdminUserImport", "DBAdminSettings"):
        road.open("page=" + page)
        road.expect(road.page.evaluate("!!document.querySelector('input[name=_System][value=Admin]')") and
                    not road.page.evaluate("!!document.querySelector('#tv_groups, #tv_importform, #tv_passwordform')"),
                    "%s opens for a guest" % page)
    road.record("guest-denied")
    road.open("page=DBHelp")
    road.expect(road.page.evaluate("!!document.querySelector('#tv_helplogin')"), "the help does not open for a guest")
    road.record("help")
    restore_cookies(road, kept)


def guests_rule(road, let_in):
    """The guests' rule saved on the settings page; a visitor without a cookie then sees the top
    page when guests are let in, else the login page."""
    road.open("page=DBAdminSettings")
    type_into(road, {"tv_denyguests": not let_in})
    road.submit("#tv_guestsform")
    road.expect(road.page.evaluate("!!document.querySelector('#tv_saved')") and
                road.page.evaluate("document.querySelector('#tv_denyguests').checked") != let_in,
                "the guests' rule was not saved: %r" % road.text()[:300])
    kept = keep_cookies(road)
    road.open("page=DBIndex")
    top = road.page.evaluate("!!document.querySelector('#tv_tree')")
    asked = road.page.evaluate("!!document.querySelector('input[name=_Account]')")
    road.expect(top == let_in and asked != let_in, "a guest with guests %s: %r" %
                ("let in" if let_in else "refused", road.text()[:300]))
    road.record("guests-let-in" if let_in else "guests-refused")
    restore_cookies(road, kept)


def login_rules(road):
    """A minimum password length refuses a shorter password on the user form; guests let in and
    turned away again. The password rules' next save (password_limit) clears the length."""
    road.open("page=DBAdminSettings")
    type_into(road, {"tv_pwlength": "8"})
    road.submit("#tv_passwordform")
    road.expect(road.page.evaluate("document.querySelector('#tv_pwlength').value") == "8",
                "the minimum length was not saved")
    road.open("page=DBAdminUsers")
    click(road, "#tv_adduser")
    type_into(road, {"tv_name": "mijika", "tv_account": "mijika", "tv_password": "short-1", "tv_retype": "short-1"})
    road.submit("#tv_userform")
    road.expect("10106" in road.text(), "a password shorter than the minimum: %r" % road.text()[:300])
    road.record("admin-password-too-short")
    road.open("page=DBAdminUsers")
    accounts = road.page.evaluate("[...document.querySelectorAll('td.tv-account')].map(c => c.textContent)")
    road.expect("mijika" not in accounts, "the user with the short password was added: %r" % accounts)
    guests_rule(road, True)
    guests_rule(road, False)


def password_limit(road, program_dir, owner):
    road.open("page=DBAdminSettings")
    type_into(road, {"tv_pwlimit": True, "tv_pwdays": "30", "tv_pwnotice": False, "tv_pwlength": ""})
    road.submit("#tv_passwordform")
    road.expect(road.page.evaluate("document.querySelector('#tv_pwdays').value") == "30" and
                road.page.evaluate("document.querySelector('#tv_pwlimit').checked"), "the lifetime was not saved")
    road.record("admin-password-limit")
    shift = os.path.join(program_dir, "clock-shift")
    with open(shift, "w") as f:
        f.write(str(31 * DAY))
    # Whatever happens here, the pages after this step run on today's clock.
    try:
        road.page.send("Network.clearBrowserCookies")
        road.open("page=DBIndexLogin")
        type_into(road, {"tv_account": owner[0], "tv_password": owner[1]})
        road.submit("#DBLogin")
        road.expect(road.page.evaluate("!!document.querySelector('#tv_expired')"), "no run-out page: %r" % road.text()[:300])
        road.record("password-run-out")
        road.open("page=DBIndex")
        road.expect(road.page.evaluate("!!document.querySelector('#tv_expired')"), "the top page opens with a run-out password")
        type_into(road, {"tv_oldpassword": owner[1], "tv_password": owner[1] + "-2", "tv_retype": owner[1] + "-2"})
        road.submit("#tv_passwordform")
        road.expect(owner[0] in road.page.evaluate("(document.querySelector('.tv-user') || {}).textContent || ''") and
                    not road.page.evaluate("!!document.querySelector('#tv_expired')"), "the change did not let the user in")
        road.record("password-changed")
    finally:
        os.remove(shift)


def index_login(road, other):
    road.page.send("Network.clearBrowserCookies")
    road.open("page=DBIndex")
    click(road, "#tv_indexlogin")
    type_into(road, {"tv_account": other[0], "tv_password": other[1]})
    road.record("index-login")
    road.submit("#DBLogin")
    road.expect(other[0] in road.text() and road.page.evaluate("!!document.querySelector('#tv_changepassword')"),
                "the top page's login did not log in: %r" % road.text()[:300])
    road.record("index-logged-in")
    click(road, "#tv_changepassword")
    type_into(road, {"tv_oldpassword": "wrong", "tv_password": "other-pw-2", "tv_retype": "other-pw-2"})
    road.submit("#tv_passwordform")
    road.expect("10119" in road.text(), "a wrong current password was let through: %r" % road.text()[:300])
    road.record("password-wrong-current")


def ombrel_fixture(road, program_dir, store_copy):
    """The folder of a px installation whose users are a copy of the users store as it is now,
    in SQLite below the folder that its px.ini names."""
    fixture = os.path.join(road.out, "px install")
    shutil.rmtree(fixture, ignore_errors=True)
    data = os.path.join(road.out, "pxdata")
    os.makedirs(os.path.join(data, "tk5", "data"), exist_ok=True)
    os.makedirs(fixture)
    with open(os.path.join(fixture, "px.exe"), "wb") as f:
        f.write(b"program")
    with open(os.path.join(fixture, "px.ini"), "wb") as f:
        f.write(b"[Other]\r\nUserDir=nowhere\r\n[Server]\r\nUserDir=" + data.encode() + b"\r\n")
    target = os.path.join(data, "tk5", "data", "ombrel.odbx")
    if os.path.exists(target):
        os.remove(target)
    run = subprocess.run([store_copy, os.path.join(program_dir, "tva", "data", "dbuser.odb"), target],
                         capture_output=True, text=True)
    road.expect(run.returncode == 0, "the fixture's users were not copied: %s" % run.stderr)
    return fixture


def logs_in(road, account, password):
    """Whether the top page's login, with no other cookie, logs the account in."""
    road.page.send("Network.clearBrowserCookies")
    road.open("page=DBIndexLogin")
    type_into(road, {"tv_account": account, "tv_password": password})
    road.submit("#DBLogin")
    return road.page.evaluate("(document.querySelector('.tv-user') || {}).textContent || ''").strip() == account


def ombrel_takeover(road, program_dir, fixture, other, absent):
    admin_enters(road)
    click(road, "a[href*='page=DBAdminOmbrel']")
    road.page.evaluate("document.querySelector('#tv_mode3').checked = true")
    type_into(road, {"tv_dir": fixture})
    road.record("ombrel-connect-form")
    click(road, "#tv_connect")
    road.expect(road.page.evaluate("!!document.querySelector('#tv_saved')") and
                road.page.evaluate("document.querySelector('#tv_mode3').checked"),
                "the connection was not saved: %r" % road.text()[:300])
    road.record("ombrel-connected")
    admin = keep_cookies(road)
    road.expect(logs_in(road, *other), "%s cannot log in from the connected data" % other[0])
    road.record("ombrel-connected-login")
    road.expect(not logs_in(road, *absent), "%s, who is not in the connected data, logged in" % absent[0])

    restore_cookies(road, admin)
    road.open("page=DBAdminOmbrel")
    click(road, "#tv_importlink")
    road.record("ombrel-confirm")
    data = os.path.join(program_dir, "tva", "data")
    with open(os.path.join(data, "dbuser.odb"), "rb") as f:
        before = f.read()
    click(road, "#tv_import")
    road.expect(road.page.evaluate("!!document.querySelector('#tv_imported')") and
                road.page.evaluate("document.querySelector('#tv_mode0').checked"),
                "the takeover failed: %r" % road.text()[:300])
    shown = road.page.evaluate("(document.querySelector('.tv-user') || {}).textContent || ''").strip()
    road.expect(shown == other[0], "the takeover did not keep %s logged in: %r" % (other[0], shown))
    road.record("ombrel-taken-over")
    backups = [name for name in os.listdir(data) if re.fullmatch(r"dbuser\.odb\.\d{14}", name)]
    road.expect(len(backups) == 1, "backups: %r" % sorted(os.listdir(data)))
    if backups:
        with open(os.path.join(data, backups[0]), "rb") as f:
            road.expect(f.read() == before, "the backup is not the store as it was")
    road.expect(logs_in(road, *other), "%s cannot log in after the takeover" % other[0])
    road.record("ombrel-taken-over-login")
    road.expect(not logs_in(road, *absent), "%s logged in after the takeover" % absent[0])


def walk_admin(road, program_dir, owner, other, store_copy):
    admin_enters(road)
    make_groups(road)
    change_membership(road, other)
    fixture = ombrel_fixture(road, program_dir, store_copy)
    import_files(road, road.out)
    login_rules(road)
    guests_denied(road)
    password_limit(road, program_dir, owner)
    index_login(road, other)
    ombrel_takeover(road, program_dir, fixture, other, ("yamada", "ya-pw"))


def main():
    from field_pages_http import install
    from ui_road_browser import drive
    base, program_dir, out, account, password, other_account, other_password, store_copy = sys.argv[1:9]
    install(base, [(account, password), (other_account, other_password)])

    def walker(road):
        login(road, account, password)
        walk_admin(road, program_dir, (account, password), (other_account, other_password), store_copy)
    return drive(base, out, "ui-road-admin-", walker)


if __name__ == "__main__":
    sys.exit(main())
