"""The work-group stage of the browser road: one library that a user fills by every way records
arrive, shares with a second user and with guests, exports, optimises, backs up and restores,
and whose stores then pass the store's own checks.

    walk_group(road, owner, other, program_dir, checker, servers=None)

owner and other are (account, password) of users the administrator added, whose login the
browser holds for owner; program_dir is the program directory lighttpd serves, checker the
store_check tool (tests/e2e/store_check.cc). In the browser, through the pages only: owner makes
the library and a second one, switches the library's operation log on (its writes and files),
adds records through the record form, merges a CSV file that python3 writes (cp932), copies
the second library's records in and, given servers (those of walk_mail in ui_road_mail.py), reads
a mail put into the POP3 box in as a record; owner lets logged-in users read and change the records and
guests read them (the administrator lets guests in). In a second browser the other user meets
owner's edit lock: the lock is shown, his save refused with 13720, and his retry after owner's
save goes through; a guest sees the records and no way to change them, and his POST is refused.
The library's CSV download, read by python3's csv, holds value by value what went in. The
administrator sets a maintenance window, optimises the library and downloads its store file;
owner deletes and changes records; in a second window the file is written back into the data
folder and made available on the restore page, after which the CSV download equals the one
before. The log download lists the stage's operations, in order. Last, checker passes every
store of the program directory. Every page shown is recorded (screenshot, bytes, xmllint).

Run alone (tests/e2e/ui_group_browser_slow_test.cc):

    ui_road_group.py BASE_URL PROGRAM_DIR OUT_DIR ACCOUNT PASSWORD OTHER_ACCOUNT OTHER_PASSWORD CHECKER [SERVERS_JSON]

(SERVERS_JSON: the POP3 server's "pop3_port", "pop3_account", "pop3_password" and "mailbox", its
maildir) on an empty program directory: the first visit and both users are set up over HTTP, ACCOUNT logs
in through the login form and the stage is walked; prints "ok: N steps" and exits 0, or prints
what failed and exits 1.
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ui_road_admin import type_into  # noqa: E402
from ui_road_imports import csv_file, fetch, upload  # noqa: E402
from ui_road_mail import log_lines, submit_by  # noqa: E402
from ui_road_records import add_through_form, fill  # noqa: E402
from ui_road_views import click, location_number, visit  # noqa: E402

# The library "班の台帳" (the group's ledger) with "件名" (subject), "数量" (quantity) and "メモ"
# (memo); the second library "持ち込み" (brought in) with the subject and the quantity.
LEDGER, BROUGHT = "\u73ed\u306e\u53f0\u5e33", "\u6301\u3061\u8fbc\u307f"
SUBJECT, QUANTITY, MEMO = "\u4ef6\u540d", "\u6570\u91cf", "\u30e1\u30e2"
# Records typed into the form: (subject, quantity, memo), markup, a line break, quotes and commas.
# The quantities are whole numbers: a new Number field keeps no decimals.
TYPED = [("\u8b70\u4e8b\u9332 & <b>", "12", "\u4e00\u884c\u76ee\n\u4e8c\u884c\u76ee"),
         ("\u4e88\u5b9a", "-3", ""),
         ("\u5099\u54c1", "1000000", "\u30ab\u30f3\u30de, \u3068 \"\u5f15\u7528\""),
         ]
# The CSV file's records, after its header line.
IMPORTED = [("\u5c71\u7530, \u592a\u90ce", "7", "csv \u306e\u4e00\u884c\u76ee\ncsv \u306e\u4e8c\u884c\u76ee"),
            ("\u5f15\u7528 \"A\"", "-6", "plain")]
# The second library's records, copied in without a memo.
COPIED = [("\u30b3\u30d4\u30fc\u5143\u4e00", "5"), ("\u30b3\u30d4\u30fc\u5143\u4e8c", "-8")]
# What the lock scene changes in record 2: owner's subject "予定 (改)", then other's quantity.
LOCKED_RID, OWNER_SUBJECT, OTHER_QUANTITY = 2, "\u4e88\u5b9a (\u6539)", "42"
# The mail read in from the POP3 box: its subject "班の連絡" (the group's notice) becomes the
# subject, its text "来週の予定です" (next week's plan) the memo.
MAIL = ("Kacho <kacho@example.com>", "\u73ed\u306e\u9023\u7d61", "Fri, 18 Dec 2026 08:30:00 +0900",
        "\u6765\u9031\u306e\u4e88\u5b9a\u3067\u3059", None)
# The maintenance window's message: "バックアップ中" (backing up).
WINDOW = "\u30d0\u30c3\u30af\u30a2\u30c3\u30d7\u4e2d"
# The log switches of the writes and the files; the reading ones stay off, since every recorded
# page is fetched a second time for its bytes.
LOGGED = ["AddRecord", "EditRecord", "DeleteRecord", "Replace", "ReLookup", "FileIO", "MailRecord", "RecordCopy",
          "AddRecordComment", "DeleteRecordComment"]


def store_checker(road):
    """The store_check tool, built beside the road's output folder (both are in the build
    folder's tests/e2e)."""
    return os.path.join(os.path.dirname(os.path.abspath(road.out)), "store_check")


def admin_held(road):
    """The administrator's login in this browser, made unless it is held already."""
    road.open("page=DBAdmin")
    if road.page.evaluate("!!document.querySelector('input[name=_System][value=Admin]')"):
        road.page.evaluate("document.querySelector('#tv_password').value = 'kanri-pw'")
        road.submit("form.tv-form")
    road.expect(road.page.evaluate("!!document.querySelector('#tv_groupslink')"),
                "the administrator is not in: %r" % road.text()[:300])


def make_library(road, name, fields):
    """A library made on its page from the top page, with fields [(name, type)]; (its number,
    {field name: id})."""
    visit(road, "page=DBIndex")
    click(road, "#tv_addlib")
    road.page.evaluate("document.querySelector('#tv_cols').value = '%d'" % len(fields))
    road.submit("form.tv-cols")
    road.page.evaluate("""((name, fields) => { const f = document.querySelector('form.tv-form');
        f.elements['Name'].value = name;
        fields.forEach(([n, t], i) => { f.elements['Name' + (i + 1)].value = n; f.elements['Type' + (i + 1)].value = t; });
        })(%s, %s)""" % (json.dumps(name), json.dumps(fields)))
    road.record("group-library-form")
    road.submit("form.tv-form")
    did = location_number(road, "added")
    road.expect(did is not None, "library %s was not made: %r" % (name, road.text()[:300]))
    visit(road, "page=DBFieldList&DID=%d" % (did or 0))
    f = dict(road.page.evaluate("""[...document.querySelectorAll('#tv_fields tr[data-type]')].map(r =>
        [r.querySelector('td.tv-fieldname').textContent, +r.querySelector('td.tv-fid').textContent])"""))
    road.expect(sorted(f) == sorted(n for n, _ in fields), "the fields of %s: %r" % (name, f))
    return did or 0, f


def log_writes(road, did):
    """The library's log switched on for its writes and files, from its settings."""
    visit(road, "page=DBView&DID=%d" % did)
    click(road, "#tv_settings")
    click(road, "#ls_log")
    road.page.evaluate("""document.querySelectorAll('#ll_form ul.tv-checks input[type=checkbox]')
        .forEach(b => b.checked = %s.includes(b.name))""" % json.dumps(LOGGED))
    submit_by(road, "#ll_save")
    on = road.page.evaluate("[...document.querySelectorAll('#ll_form ul.tv-checks input:checked')].map(b => b.name)")
    road.expect(sorted(on) == sorted(LOGGED), "the log switches saved: %r" % on)
    road.record("group-log-on")


def typed_records(road, did, f):
    for n, (subject, quantity, memo) in enumerate(TYPED, 1):
        rid = add_through_form(road, did, {str(f[SUBJECT]): subject, str(f[QUANTITY]): quantity, str(f[MEMO]): memo})
        road.expect(rid == n, "typed record %d saved as %r" % (n, rid))
    road.record("group-typed")


def imported_records(road, did):
    """The CSV file, with a header line, merged from the library's design: every row a new record."""
    path = csv_file(road, "group-import.csv", [[SUBJECT, QUANTITY, MEMO]] + [list(r) for r in IMPORTED])
    visit(road, "page=DBFieldList&DID=%d" % did)
    click(road, "#tv_mergecsv")
    road.page.evaluate("document.querySelector('#tv_fieldname').checked = true")
    upload(road, path, "group-import-upload")
    # The file has no record numbers: its rows are added.
    road.page.evaluate("document.querySelector('#tv_rnumber').checked = false")
    road.record("group-import-columns")
    road.submit("#tv_mergeform")
    count = road.page.evaluate("(document.querySelector('#tv_mergecount') || {}).textContent")
    road.expect(count == str(len(IMPORTED)), "the merge counts %r: %r" % (count, road.text()[:300]))
    road.record("group-imported")


def copied_records(road, did, f):
    """The second library, its records typed in, copied into the library by a copy defined on
    its pages and run over all its records."""
    source, s = make_library(road, BROUGHT, [(SUBJECT, "String"), (QUANTITY, "Number")])
    for subject, quantity in COPIED:
        add_through_form(road, source, {str(s[SUBJECT]): subject, str(s[QUANTITY]): quantity})
    visit(road, "page=DBView&DID=%d" % source)
    click(road, "#tv_copies")
    click(road, "#rc_add")
    road.page.evaluate("document.querySelector('#re_destdid').value = '%d'" % did)
    click(road, "#re_choose")
    road.page.evaluate("""for (const [src, dest] of %s) document.querySelector('#re_dest' + src).value = dest;
                          document.querySelector('#re_name').value = %s""" % (
        json.dumps([[s[SUBJECT], f[SUBJECT]], [s[QUANTITY], f[QUANTITY]]]), json.dumps(BROUGHT)))
    road.record("group-copy-definition")
    click(road, "#re_save")
    rcid = location_number(road, "saved")
    road.expect(rcid is not None, "the copy was not defined: %r" % road.text()[:300])
    click(road, "#rc_run%d" % (rcid or 0))
    road.page.evaluate("document.querySelector('#rr_all').checked = true")
    click(road, "#rr_start")
    for _ in range(5):
        if not road.page.evaluate("!!document.querySelector('#rr_next')"):
            break
        click(road, "#rr_next")
    count = road.page.evaluate("(document.querySelector('#rr_count') || {}).textContent")
    road.expect(road.page.evaluate("!!document.querySelector('#rr_done')") and count == str(len(COPIED)),
                "the copy did not end with %d records: %r" % (len(COPIED), road.text()[:300]))
    road.record("group-copied")
    return source


def mailed_record(road, did, servers):
    """The library's mail import set up from its settings; a mail put into the POP3 box is read
    in as a record."""
    from ui_road_mail import import_setup, post_mails
    import_setup(road, did, servers, [], {"mr_SubjectFID": SUBJECT}, {"mr_ContentFID": MEMO})
    post_mails(servers, [MAIL], "group")
    click(road, "#mr_receive")
    submit_by(road, "#mr_receive_go")
    added = road.page.evaluate("(document.querySelector('#mr_added') || {}).textContent || ''")
    road.expect(added.startswith("1 "), "the mail was not read in: %r" % road.text()[:600])
    road.record("group-mail-received")


def share(road, did):
    """Logged-in users read and change the records, guests read them, nobody else anything."""
    visit(road, "page=DBView&DID=%d" % did)
    click(road, "#tv_rights")
    for key, rights in (("All", []), ("User", ["Read", "Write"]), ("Guest", ["Read"])):
        road.page.evaluate("""document.querySelectorAll('input[form="tv_r0-%s"]')
            .forEach(b => b.checked = %s.includes(b.name))""" % (key, json.dumps(rights)))
        submit_by(road, "#tv_r0-%s button[value=set]" % key)
        on = road.page.evaluate("[...document.querySelectorAll('input[form=\"tv_r0-%s\"]:checked')].map(b => b.name)" % key)
        road.expect(sorted(on) == sorted(rights), "the rights of %s saved as %r" % (key, on))
    road.record("group-rights")


def guests(road, allowed):
    """The administrator lets guests see what the rights give them, or nothing again."""
    admin_held(road)
    visit(road, "page=DBAdminSettings")
    road.page.evaluate("document.querySelector('#tv_denyguests').checked = %s" % ("false" if allowed else "true"))
    click(road, "#tv_saveguests")
    road.expect(road.page.evaluate("document.querySelector('#tv_denyguests').checked") != allowed,
                "the guests' setting was not saved")
    road.record("group-guests-%s" % ("in" if allowed else "out"))


def open_edit(browser, did, rid):
    """The record's page, then its edit button: the form opened (and the record locked)."""
    browser.open("page=DBRecord&DID=%d&RID=%d" % (did, rid))
    browser.page.evaluate("window.__tvLeaving = true; document.querySelector('#tv_edit').click()")
    wait_for_next(browser)


def wait_for_next(browser):
    from ui_road_fields import wait_left
    wait_left(browser)
    browser.wait_loaded()


def lock_scene(road, other_road, did, f, other):
    """Owner holds the edit lock; other, in his own browser, sees it and his save is refused;
    after owner's save other's retry is saved."""
    from ui_road_records import login
    login(other_road, *other)
    open_edit(road, did, LOCKED_RID)
    road.record("group-owner-editing")
    open_edit(other_road, did, LOCKED_RID)
    road.expect(other_road.page.evaluate("!!document.querySelector('#tv_locked')"),
                "the other user is not shown the lock: %r" % other_road.text()[:300])
    other_road.record("group-other-sees-lock")
    other_road.page.evaluate("document.querySelector('#tv_recordform [name=\"%d\"]').value = %s"
                             % (f[QUANTITY], json.dumps("999")))
    other_road.submit("#tv_recordform")
    html = other_road.page.evaluate("document.documentElement.outerHTML")
    road.expect("13720" in html and not other_road.page.evaluate("!!document.querySelector('#tv_rnumber')"),
                "the other user's save was not refused with 13720: %r" % other_road.text()[:300])
    other_road.record("group-other-refused")

    fill(road, {str(f[SUBJECT]): OWNER_SUBJECT})
    road.submit("#tv_recordform")
    road.expect(road.page.evaluate("!!document.querySelector('#tv_rnumber')"), "owner's save: %r" % road.text()[:300])
    road.record("group-owner-saved")

    open_edit(other_road, did, LOCKED_RID)
    road.expect(not other_road.page.evaluate("!!document.querySelector('#tv_locked')"), "the lock outlived owner's save")
    shown = other_road.page.evaluate("document.querySelector('#tv_recordform [name=\"%d\"]').value" % f[SUBJECT])
    road.expect(shown == OWNER_SUBJECT, "the other user's form shows %r" % shown)
    other_road.page.evaluate("document.querySelector('#tv_recordform [name=\"%d\"]').value = %s"
                             % (f[QUANTITY], json.dumps(OTHER_QUANTITY)))
    other_road.submit("#tv_recordform")
    road.expect(other_road.page.evaluate("!!document.querySelector('#tv_rnumber')"),
                "the other user's retry was not saved: %r" % other_road.text()[:300])
    other_road.record("group-other-retry-saved")


def guest_scene(road, guest, did, f):
    """A guest reads the records; the edit and delete buttons of the record page lead him to no
    form, and a POST of a change is refused."""
    guest.page.send("Network.clearBrowserCookies")
    guest.open("page=DBView&DID=%d" % did)
    rows = guest.page.evaluate("[...document.querySelectorAll('#tv_records td.tv-rnumber')].map(c => +c.innerText)")
    road.expect(rows[:len(TYPED) + len(IMPORTED) + len(COPIED)] == list(range(1, len(TYPED) + len(IMPORTED) + len(COPIED) + 1)),
                "the guest's list: %r" % rows)
    road.expect(not guest.page.evaluate("!!document.querySelector('#tv_design, #tv_rights, #tv_settings')"),
                "the guest's list offers the library's design")
    guest.record("group-guest-list")
    guest.open("page=DBRecord&DID=%d&RID=1" % did)
    shown = guest.page.evaluate("(document.querySelector('#record-value-%d-1') || {}).innerText" % f[SUBJECT])
    road.expect(shown == TYPED[0][0], "the guest's record page shows %r" % shown)
    guest.record("group-guest-record")
    # The edit button opens no form for him.
    guest.page.evaluate("window.__tvLeaving = true; document.querySelector('#tv_edit').click()")
    wait_for_next(guest)
    road.expect(not guest.page.evaluate("!!document.querySelector('#tv_recordform')"),
                "the guest was given the record form: %r" % guest.text()[:300])
    guest.record("group-guest-edit-refused")
    guest.open("page=DBRecordDelete&DID=%d&RID=1" % did)
    road.expect(not guest.page.evaluate("!!document.querySelector('#tv_deleteform')"),
                "the guest was offered the deletion: %r" % guest.text()[:300])
    ticket = guest.page.evaluate("(document.querySelector('input[name=CSRFTicket]') || {}).value || ''")
    answer = guest.page.send("Runtime.evaluate", {"expression": """fetch(location.pathname, {method: 'POST',
          credentials: 'same-origin', body: new URLSearchParams(%s)}).then(r => r.text())""" % json.dumps(
        {"page": "DBRecordEdit", "CSRFTicket": ticket, "rw": "in", "DID": str(did), "RID": "1",
         str(f[SUBJECT]): "guest"}), "awaitPromise": True, "returnByValue": True})["result"]["value"]
    # Refused by the error page, or by the login page that a guest is sent to.
    road.expect(("tv-error" in answer or 'id="tv_login"' in answer) and "tv_recordform" not in answer,
                "the guest's POST was not refused: %r" % answer[-300:])
    guest.open("page=DBRecord&DID=%d&RID=1" % did)
    shown = guest.page.evaluate("(document.querySelector('#record-value-%d-1') || {}).innerText" % f[SUBJECT])
    road.expect(shown == TYPED[0][0], "the guest's POST changed the record: %r" % shown)


def exported(road, did, name):
    """The library's CSV download from its list, as python3's csv reads it (cp932)."""
    from ui_road_imports import read_csv
    visit(road, "page=DBView&DID=%d" % did)
    click(road, "#tv_exportcsv")
    road.record("group-export-form")
    address = road.page.evaluate("'?' + new URLSearchParams(new FormData(document.querySelector('#tv_exportform')))")
    data, kind, _ = fetch(road, address)
    with open(os.path.join(road.out, name), "wb") as out:
        out.write(data)
    road.expect(kind.lower().startswith("text/csv"), "the download's type: %r" % kind)
    return read_csv(data)


def value_rows(rows):
    """Rows with their quantity as a number, so that learnt decimal places add nothing."""
    def number(text):
        try:
            return float(text)
        except ValueError:
            return text
    return [[r[0], r[1], number(r[2])] + r[3:] for r in rows]


def wanted_rows(mailed):
    """What went in, with the lock scene's changes: record number, subject, quantity, memo."""
    rows = [list(r) for r in TYPED] + [list(r) for r in IMPORTED] + [[s, q, ""] for s, q in COPIED]
    rows += [[MAIL[1], "", MAIL[3]]] if mailed else []
    rows[LOCKED_RID - 1][0:2] = [OWNER_SUBJECT, OTHER_QUANTITY]
    return [[str(n)] + r for n, r in enumerate(rows, 1)]


def window(road, on):
    """The administrator's maintenance window from now to midnight, or its cancel (the window's
    pages are the only ones open to its holder meanwhile)."""
    if on:
        admin_held(road)
    visit(road, "page=DBMaintenanceTime")
    if on:
        now = time.localtime()
        type_into(road, {"tv_sethour": str(now.tm_hour), "tv_setminute": str(now.tm_min), "tv_endhour": "24",
                         "tv_endminute": "0", "tv_text": WINDOW})
        click(road, "#tv_save")
        road.expect(road.page.evaluate("!!document.querySelector('#tv_saved')"), "the window was not set: %r" % road.text()[:300])
    else:
        click(road, "#tv_cancel")
        road.expect(road.page.evaluate("!!document.querySelector('#tv_cancelled')"),
                    "the window was not cancelled: %r" % road.text()[:300])
    road.record("group-window-%s" % ("set" if on else "cancelled"))


def optimise_and_keep(road, did, program_dir, checker):
    """In a window: the library optimised, then its store file downloaded; the file's path."""
    window(road, True)
    visit(road, "page=DBOptimizeSelect")
    click(road, "#tv_optimize%d" % did)
    road.record("group-optimize-confirm")
    click(road, "#tv_optimize")
    road.expect(location_number(road, "optimized") == did, "the library was not optimised: %r" % road.text()[:300])
    road.record("group-optimized")
    downloads = os.path.join(road.out, "group-downloads")
    os.makedirs(downloads, exist_ok=True)
    road.page.send("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    visit(road, "page=DBFileQel")
    road.record("group-store-files")
    road.page.evaluate("document.querySelector('#tv_download%d').click()" % did)
    store = os.path.join(program_dir, "tva", "data", "db", "%d.qel" % did)
    wanted, got = os.path.getsize(store), []
    deadline = time.time() + 30
    while time.time() < deadline and not got:
        got = [p for p in glob.glob(os.path.join(downloads, "*.qel")) if os.path.getsize(p) == wanted]
        time.sleep(0.1)
    road.expect(len(got) == 1, "the store file was not downloaded whole: %r" % os.listdir(downloads))
    if got:
        with open(got[0], "rb") as a, open(store, "rb") as b:
            road.expect(a.read() == b.read(), "the downloaded store differs from the library's")
    window(road, False)
    stores_checked(road, program_dir, checker)
    return got[0] if got else None


def wreck(road, did, f):
    """Owner deletes two records and changes a third."""
    for rid in (1, len(TYPED) + len(IMPORTED) + 1):
        visit(road, "page=DBRecordDelete&DID=%d&RID=%d" % (did, rid))
        road.submit("#tv_deleteform")
        road.expect(road.page.evaluate("!!document.querySelector('#tv_done')"), "record %d was not deleted" % rid)
    open_edit(road, did, 3)
    fill(road, {str(f[SUBJECT]): "\u58ca\u308c\u305f"})  # "壊れた" (broken)
    road.submit("#tv_recordform")
    road.record("group-wrecked")


def restore(road, did, kept, program_dir):
    """In a window: the kept store file written back into the data folder, and the library made
    available again on the restore page."""
    window(road, True)
    shutil.copyfile(kept, os.path.join(program_dir, "tva", "data", "db", "%d.qel" % did))
    visit(road, "page=DBRestore")
    road.page.evaluate("document.querySelector('#tv_did').value = '%d'" % did)
    road.record("group-restore-form")
    click(road, "#tv_restore")
    road.expect(location_number(road, "restored") == did, "the library was not restored: %r" % road.text()[:300])
    road.record("group-restored")
    window(road, False)


def stores_checked(road, program_dir, checker):
    """Every store of the program directory passes the store's own checks."""
    stores = sorted(p for p in glob.glob(os.path.join(program_dir, "**", "*.*"), recursive=True)
                    if p.endswith((".odb", ".qel")))
    run = subprocess.run([checker, program_dir], capture_output=True, text=True)
    lines = run.stdout.splitlines()
    with open(os.path.join(road.out, "group-store-check-%d.txt" % road.steps), "w") as out:
        out.write(run.stdout + run.stderr)
    road.expect(run.returncode == 0 and len(lines) == len(stores) and all(line.startswith("ok ") for line in lines),
                "the store check (%d stores): %s%s" % (len(stores), run.stdout, run.stderr))


# The log's operations: "ライブラリログ設定" (log settings), "レコード登録" (record added),
# "CSV読み込み" (CSV read in), "レコードコピー(追加)" (records copied, added), "レコード編集"
# (record edited), "CSV書き出し" (CSV written out), "Qel書き出し" (store file written out),
# "レコード削除" (record deleted); "レコードID=" (record number), "レコード数=" (records),
# "コピー元ライブラリ=" (source library), "レコードコピー=" (the copy's name).
LOG_SETTINGS = "\u30e9\u30a4\u30d6\u30e9\u30ea\u30ed\u30b0\u8a2d\u5b9a"
ADDED, EDITED, DELETED = "\u30ec\u30b3\u30fc\u30c9\u767b\u9332", "\u30ec\u30b3\u30fc\u30c9\u7de8\u96c6", "\u30ec\u30b3\u30fc\u30c9\u524a\u9664"
CSV_IN, CSV_OUT, QEL_OUT = "CSV\u8aad\u307f\u8fbc\u307f", "CSV\u66f8\u304d\u51fa\u3057", "Qel\u66f8\u304d\u51fa\u3057"
MAIL_IN = "\u30e1\u30fc\u30eb\u8aad\u307f\u8fbc\u307f"  # "メール読み込み" (mail read in)
COPY_IN = "\u30ec\u30b3\u30fc\u30c9\u30b3\u30d4\u30fc(\u8ffd\u52a0)"
RECORD_ID, RECORDS = "\u30ec\u30b3\u30fc\u30c9ID=", "\u30ec\u30b3\u30fc\u30c9\u6570="
COPY_FROM, COPY_NAME = "\u30b3\u30d4\u30fc\u5143\u30e9\u30a4\u30d6\u30e9\u30ea=", "\u30ec\u30b3\u30fc\u30c9\u30b3\u30d4\u30fc="


def logged(owner, other, mailed):
    """(user, operation, detail) of each logged operation of the stage, in order; the store file's
    download is the browser's, where owner is logged in."""
    copied = len(TYPED) + len(IMPORTED) + 1
    return ([(owner, LOG_SETTINGS, "")] +
            [(owner, ADDED, RECORD_ID + str(n)) for n in range(1, len(TYPED) + 1)] +
            [(owner, CSV_IN, RECORDS + str(len(IMPORTED))),
             (owner, COPY_IN, "%s%s,%s%s,%s%d" % (COPY_FROM, BROUGHT, COPY_NAME, BROUGHT, RECORDS, len(COPIED)))] +
            ([(owner, MAIL_IN, RECORDS + "1")] if mailed else []) +
            [(owner, EDITED, RECORD_ID + str(LOCKED_RID)), (other, EDITED, RECORD_ID + str(LOCKED_RID)),
             (owner, CSV_OUT, ""), (owner, QEL_OUT, ""),
             (owner, DELETED, RECORD_ID + "1"), (owner, DELETED, RECORD_ID + str(copied)), (owner, EDITED, RECORD_ID + "3"),
             (owner, CSV_OUT, ""), (owner, CSV_OUT, "")])


def walk_group(road, owner, other, program_dir, checker, servers=None):
    from ui_road_maint import second_browser
    road.linted = set()
    did, f = make_library(road, LEDGER, [(SUBJECT, "String"), (QUANTITY, "Number"), (MEMO, "Text")])
    log_writes(road, did)
    typed_records(road, did, f)
    imported_records(road, did)
    copied_records(road, did, f)
    if servers:
        mailed_record(road, did, servers)
    share(road, did)
    guests(road, True)
    other_road = second_browser(road.base, os.path.join(road.out, "group-second"))
    os.makedirs(other_road.out, exist_ok=True)
    try:
        lock_scene(road, other_road, did, f, other)
        guest_scene(road, other_road, did, f)
    finally:
        road.failures += other_road.failures
        other_road.close()
        guests(road, False)
    from ui_road_records import login
    login(road, *owner)

    before = exported(road, did, "group-export-1.csv")
    road.expect(value_rows(before) == value_rows(wanted_rows(servers)),
                "the export holds\n%r\nnot\n%r" % (before, wanted_rows(servers)))
    kept = optimise_and_keep(road, did, program_dir, checker)
    login(road, *owner)
    wreck(road, did, f)
    road.expect(exported(road, did, "group-export-wrecked.csv") != before, "the records were not changed")
    if kept:
        restore(road, did, kept, program_dir)
    login(road, *owner)
    after = exported(road, did, "group-export-2.csv")
    road.expect(after == before, "after the restore the export holds\n%r\nnot\n%r" % (after, before))

    rows = log_lines(road, did)
    done = [(row[3], row[5], row[6]) for row in rows if len(row) == 7]
    road.record("group-log")
    road.expect(len(done) == len(rows), "log lines not of seven fields: %r" % rows)
    wanted = logged(owner[0], other[0], bool(servers))
    road.expect(done == wanted, "the log lists\n%s\nnot\n%s" % ("\n".join(map(repr, done)), "\n".join(map(repr, wanted))))
    stores_checked(road, program_dir, checker)


def main():
    from field_pages_http import install
    from ui_road_browser import drive
    from ui_road_records import login
    base, program_dir, out, account, password, other_account, other_password, checker = sys.argv[1:9]
    servers = json.loads(sys.argv[9]) if len(sys.argv) > 9 else None
    install(base, [(account, password), (other_account, other_password)])

    def walker(road):
        login(road, account, password)
        walk_group(road, (account, password), (other_account, other_password), program_dir, checker, servers)
    return drive(base, out, "ui-road-group-", walker)


if __name__ == "__main__":
    sys.exit(main())
