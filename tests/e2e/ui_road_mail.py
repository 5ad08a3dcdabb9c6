"""The mail stage of the browser road: the administrator's mail server, a library's notification
mail and a library's mail import, set up and used in the browser against real servers.

    walk_mail(road, owner, other, servers)

owner and other are (account, password) of users the administrator added, whose login the
browser holds for owner; servers is a dict of "smtp_port", "delivered" (the maildir the SMTP
server delivers every message into), "spool" (its spool folder), "pop3_port", "pop3_account",
"pop3_password", "mailbox" (the POP3 account's maildir, which the stage fills) and
"smtp_account", "smtp_password". In the browser: the administrator sets the mail server with
SMTP authentication and a link base; owner switches the operation log of two libraries on,
builds a notification condition on a draft whose preview shows a hostile value as text, saves it
and switches notification on; other edits the record and the mail arrives through the
authenticated session (python3's email reads its subject, body and headers); owner sets up the
mail import, three mails and one too large go into the mailbox, the records show sender,
subject, date and text, the attachment downloads byte for byte, the large mail is listed,
ticked and removed from the server; each library's log download holds what was done. Every page
shown is recorded (screenshot, bytes, xmllint) and holds neither stored password.

Run alone (tests/e2e/ui_mail_browser_slow_test.cc):

    ui_road_mail.py BASE_URL OUT_DIR ACCOUNT PASSWORD OTHER_ACCOUNT OTHER_PASSWORD \\
        SMTP_PORT DELIVERED SPOOL POP3_PORT POP3_ACCOUNT POP3_PASSWORD MAILBOX

on an empty program directory (the SMTP server takes "user"/"secret"); prints "ok: N steps" and
exits 0, or prints what failed and exits 1.
"""
import csv
import datetime
import email
import email.header
import email.policy
import email.utils
import io
import json
import os
import re
import sys
import time
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import field_pages_http as over_http  # noqa: E402
from ui_road_fields import act  # noqa: E402
from ui_road_imports import fetch  # noqa: E402
from ui_road_records import as_other  # noqa: E402
from ui_road_views import click, location_number, visit  # noqa: E402

# The libraries: "お知らせ" (notices) with "題名" (title) and "メモ" (memo); "受信箱" (inbox) with
# "差出人" (sender), "件名" (subject), "日付" (date), "本文" (text) and "添付" (attachment).
NOTICES, TITLE, MEMO = "\u304a\u77e5\u3089\u305b", "\u984c\u540d", "\u30e1\u30e2"
INBOX, SENDER, SUBJECT, DATE, TEXT, ATTACHED = ("\u53d7\u4fe1\u7bb1", "\u5dee\u51fa\u4eba", "\u4ef6\u540d",
                                                 "\u65e5\u4ed8", "\u672c\u6587", "\u6dfb\u4ed8")
HOSTILE = "<script>window.__pwned = 1</script>"
EDITED = "\u7de8\u96c6\u6e08\u307f & <b>"  # "編集済み" (edited), with markup to stay text
LINK_BASE = "http://front.example/db"
# The attachment: bytes a text conversion would change.
PAYLOAD = bytes(range(256)) * 8 + b"\r\n\x00end\r"
# The mails: (sender, subject, date, text, attachment or None); the subject "日本語の件名" in
# ISO-2022-JP on the wire.
JP_SUBJECT = "\u65e5\u672c\u8a9e\u306e\u4ef6\u540d"
MAILS = [
    ("Ichiro <ichiro@example.com>", "with a file", "Mon, 14 Dec 2026 09:05:00 +0900", "see the file", PAYLOAD),
    ("jiro@example.com", JP_SUBJECT, "Tue, 15 Dec 2026 10:30:00 +0900", "\u672c\u6587\u3067\u3059", None),
    ("Saburo <saburo@example.com>", "third subject", "Wed, 16 Dec 2026 11:45:00 +0900", "the third text", None),
]
BIG = ("Big <big@example.com>", "too large", "Thu, 17 Dec 2026 12:00:00 +0900", "x" * 6000, None)


def keep(road, name, secrets):
    """Records the page shown and checks that its bytes hold none of the stored passwords."""
    road.record(name)
    with open(os.path.join(road.out, "%02d-%s.html" % (road.steps, name)), "rb") as f:
        body = f.read()
    for secret in secrets:
        road.expect(secret.encode() not in body, "%s shows a stored password" % name)


def set_inputs(road, values):
    """Inputs by id: text typed, check boxes ticked or not, selects set to a value."""
    road.page.evaluate("""for (const [id, value] of Object.entries(%s)) {
                            const e = document.getElementById(id);
                            if (e.type === 'checkbox') e.checked = value; else e.value = value; }""" % json.dumps(values))


def choose(road, select_id, caption):
    """Chooses the option captioned caption in the select of select_id; whether it was there."""
    return road.page.evaluate("""(() => { const s = document.getElementById(%s);
        const o = s && [...s.options].find(o => o.textContent.trim() === %s);
        if (o) s.value = o.value; return !!o; })()""" % (json.dumps(select_id), json.dumps(caption)))


def submit_by(road, selector):
    """Clicks a submit button, so that its name and value go with the form."""
    act(road, "document.querySelector(%s).click()" % json.dumps(selector))


def mail_server(road, servers, secrets):
    """The administrator logs in and sets the SMTP server with authentication and the link base."""
    road.open("page=DBAdmin")
    # The administrator's login, unless the browser holds it already (as on the whole road).
    if road.page.evaluate("!!document.querySelector('input[name=_System][value=Admin]')"):
        road.page.evaluate("document.querySelector('#tv_password').value = 'kanri-pw'")
        road.submit("form.tv-form")
    click(road, "#tv_mailserverlink")
    road.expect(road.page.evaluate("!!document.querySelector('#ms_form')"), "no mail server form: %r" % road.text()[:300])
    set_inputs(road, {"ms_address": "notice@example.com", "ms_smtp": "127.0.0.1", "ms_smtpport": servers["smtp_port"],
                      "ms_smtpauth": True, "ms_smtptype": "2", "ms_smtpaccount": servers["smtp_account"],
                      "ms_smtppassword": servers["smtp_password"], "ms_notifyurl": True,
                      "ms_notifyurlstring": LINK_BASE})
    road.record("mail-server-form")
    submit_by(road, "#ms_save")
    road.expect("saved=1" in road.page.evaluate("location.href"), "the mail server was not saved: %r" % road.text()[:300])
    shown = road.page.evaluate("""[document.querySelector('#ms_smtpauth').checked, document.querySelector('#ms_smtptype').value,
        document.querySelector('#ms_smtpaccount').value, document.querySelector('#ms_smtppassword').value,
        document.querySelector('#ms_notifyurlstring').value]""")
    road.expect(shown[:3] == [True, "2", servers["smtp_account"]] and shown[3] != servers["smtp_password"] and
                shown[4] == LINK_BASE, "the saved mail server shows %r" % shown)
    keep(road, "mail-server-saved", secrets)


def log_on(road, did, secrets):
    """Every kind of operation of library did written into its log, set from its settings."""
    visit(road, "page=DBView&DID=%d" % did)
    click(road, "#tv_settings")
    click(road, "#ls_log")
    road.page.evaluate("document.querySelectorAll('#ll_form input[type=checkbox]').forEach(b => b.checked = true)")
    submit_by(road, "#ll_save")
    off = road.page.evaluate("[...document.querySelectorAll('#ll_form input[type=checkbox]')].filter(b => !b.checked).length")
    road.expect("saved=1" in road.page.evaluate("location.href") and off == 0, "the log switches were not saved")
    keep(road, "mail-log-on", secrets)


def condition(road, did, fid, rid, secrets):
    """A condition built on a draft from the library's settings, its preview showing the record's
    hostile title as text; saved, and notification switched on."""
    visit(road, "page=DBView&DID=%d" % did)
    click(road, "#tv_settings")
    click(road, "#ls_notification")
    click(road, "#nl_new")
    set_inputs(road, {"ne_name": "watch", "ne_type": "2", "ne_subject": "[%%L] No.%%R %%%dF" % fid[TITLE],
                      "ne_newaddress": "boss@example.com", "ne_afid%d" % fid[TITLE]: True,
                      "ne_afid%d" % fid[MEMO]: True})
    road.record("mail-condition-form")
    submit_by(road, "#ne_draft")
    road.expect("SSID=" in road.page.evaluate("location.href"), "the draft was not kept: %r" % road.text()[:300])
    set_inputs(road, {"ne_prid": str(rid)})
    # A new condition puts nothing but the subject into the mail, and so does its preview.
    submit_by(road, "#ne_preview")
    body = road.page.evaluate("(document.querySelector('#ne_pbody') || {}).textContent")
    road.expect(body is not None and body.strip() == "", "the preview shows parts the mail leaves out: %r" % body)
    road.page.evaluate("(document.querySelector('#ne_previewbox') || document.body).scrollIntoView()")
    keep(road, "mail-condition-preview-bare", secrets)
    set_inputs(road, {"ne_Event": True, "ne_URL": True, "ne_Record": True})
    submit_by(road, "#ne_preview")
    box = road.page.evaluate("""(() => { const b = document.querySelector('#ne_previewbox');
        return b ? {text: b.innerText, body: (b.querySelector('#ne_pbody') || {}).textContent, scripts: b.querySelectorAll('script').length,
                    subject: (b.querySelector('#ne_psubject') || {}).textContent} : null; })()""")
    road.expect(box is not None and HOSTILE in box["body"] and LINK_BASE in box["body"] and box["scripts"] == 0 and
                road.page.evaluate("window.__pwned === undefined"),
                "the preview does not show the title as text: %r" % box)
    road.expect(box is not None and box["subject"].startswith("[%s] No.%d <script>" % (NOTICES, rid)),
                "the subject preview: %r" % (box and box["subject"]))
    road.page.evaluate("(document.querySelector('#ne_previewbox') || document.body).scrollIntoView()")
    keep(road, "mail-condition-preview", secrets)
    submit_by(road, "#ne_save")
    road.expect(location_number(road, "saved"), "the condition was not saved: %r" % road.text()[:300])
    names = road.page.evaluate("[...document.querySelectorAll('td.nl-name')].map(c => c.textContent)")
    road.expect(names == ["watch"], "the conditions listed: %r" % names)
    road.expect(not road.page.evaluate("document.querySelector('#nl_notify').checked"), "a new library's switch is on")
    set_inputs(road, {"nl_notify": True})
    submit_by(road, "#nl_switchsave")
    road.expect("switched=1" in road.page.evaluate("location.href") and
                road.page.evaluate("document.querySelector('#nl_notify').checked"), "notification was not switched on")
    keep(road, "mail-notification-on", secrets)


def decoded(value):
    return "".join(part.decode(charset or "ascii") if isinstance(part, bytes) else part
                   for part, charset in email.header.decode_header(value or ""))


def delivered(road, servers, count):
    """The delivered mails once count of them have arrived and nothing waits in the spool (a wait
    bounded against a hang)."""
    new, spool = os.path.join(servers["delivered"], "new"), os.path.join(servers["spool"], "input")
    mails = []
    for _ in range(400):
        names = sorted(os.listdir(new)) if os.path.isdir(new) else []
        if len(names) >= count and not (os.path.isdir(spool) and os.listdir(spool)):
            for n, name in enumerate(names, 1):
                with open(os.path.join(new, name), "rb") as f:
                    data = f.read()
                mails.append(email.message_from_bytes(data))
                with open(os.path.join(road.out, "notification-%d.eml" % n), "wb") as f:
                    f.write(data)
            return mails
        time.sleep(0.05)
    return mails


def notified(road, did, fid, rid, other, servers, secrets):
    """other edits the record in the browser; the mail arrives, sent after authentication."""
    def edit(road):
        visit(road, "page=DBRecord&DID=%d&RID=%d" % (did, rid))
        click(road, "#tv_edit")
        road.page.evaluate("document.querySelector('#tv_recordform [name=\"%d\"]').value = %s"
                           % (fid[TITLE], json.dumps(EDITED)))
        road.record("mail-record-edit")
        road.submit("#tv_recordform")
        road.expect(road.page.evaluate("!!document.querySelector('#tv_rnumber')"), "the edit was not saved: %r" % road.text()[:300])
        keep(road, "mail-record-edited", secrets)
    as_other(road, road.owner, other, edit)
    mails = delivered(road, servers, 1)
    road.expect(len(mails) == 1, "%d mails delivered" % len(mails))
    if not mails:
        return
    mail = mails[0]
    subject = decoded(mail["Subject"])
    road.expect(subject == "[%s] No.%d %s" % (NOTICES, rid, EDITED), "the mail's subject: %r" % subject)
    to = [address for _, address in email.utils.getaddresses(mail.get_all("To", []))]
    sender = email.utils.parseaddr(mail["From"] or "")[1]
    road.expect(to == ["boss@example.com"] and sender == "notice@example.com", "To %r, From %r" % (to, sender))
    road.expect(decoded(mail["X-Torvik-Notify-Name"]) == other[0], "the editor's name field: %r" % mail["X-Torvik-Notify-Name"])
    received = " ".join(mail.get_all("Received", []))
    road.expect("esmtpa" in received, "the mail was not sent after authentication: %r" % received)
    body = mail.get_payload(decode=True).decode(mail.get_content_charset() or "ascii")
    road.expect(EDITED in body and "a & b" in body and other[0] in body and LINK_BASE in body,
                "the mail's body: %r" % body)


def mime(sender, subject, date, text, attachment):
    """A mail's bytes as a mail program writes them."""
    if attachment is None:
        message = MIMEText(text, "plain", "iso-2022-jp" if any(ord(c) > 127 for c in text) else "us-ascii")
    else:
        message = MIMEMultipart()
        message.attach(MIMEText(text, "plain", "us-ascii"))
        part = MIMEApplication(attachment, "octet-stream")
        part.add_header("Content-Disposition", "attachment", filename="data.bin")
        message.attach(part)
    message["From"] = sender
    message["Subject"] = (email.header.Header(subject, "iso-2022-jp").encode() if any(ord(c) > 127 for c in subject)
                          else subject)
    message["Date"] = date
    message["To"] = "inbox@example.com"
    return message.as_bytes(policy=email.policy.SMTP)


def post_mails(servers, mails=None, tag="road"):
    """The mails (by default this stage's) into the POP3 account's maildir, in the order sent,
    readable by its server; tag tells their file names from those of another stage."""
    new = os.path.join(servers["mailbox"], "new")
    for n, mail in enumerate(mails or MAILS[:1] + [BIG] + MAILS[1:]):
        path = os.path.join(new, "%010d.M%dP2.%s" % (1800000000 + n, n, tag))
        with open(path, "wb") as f:
            f.write(mime(*mail))
        if os.geteuid() == 0:
            os.chown(path, 65534, 65534)


def left_in_mailbox(servers):
    return sum(len(os.listdir(os.path.join(servers["mailbox"], sub))) for sub in ("new", "cur"))


def import_setup(road, did, servers, secrets, header=None, content=None):
    """The mail import set up from the library's settings through its draft, and saved; header and
    content map the draft's field selects to the captions of the fields chosen (by default the
    inbox's)."""
    header = header or {"mr_FromFID": SENDER, "mr_SubjectFID": SUBJECT, "mr_DateFID": DATE}
    content = content or {"mr_ContentFID": TEXT, "mr_FileFID": ATTACHED}
    visit(road, "page=DBView&DID=%d" % did)
    click(road, "#tv_settings")
    click(road, "#ls_mailrecord")
    road.expect(road.page.evaluate("!!document.querySelector('#mr_none')"), "a new library shows import settings")
    submit_by(road, "#mr_start_go")
    road.expect("SSID=" in road.page.evaluate("location.href"), "no draft: %r" % road.text()[:300])
    set_inputs(road, {"mr_POP3Server": "127.0.0.1", "mr_POP3port": servers["pop3_port"],
                      "mr_POP3Account": servers["pop3_account"], "mr_POP3Password": servers["pop3_password"],
                      "mr_LimittedMailSize": "4", "mr_IsValid": True, "mr_APOP": False})
    road.record("mail-import-server")
    submit_by(road, "#mr_server_go")
    road.expect("done=server" in road.page.evaluate("location.href"), "the server form: %r" % road.text()[:300])
    chosen = [choose(road, select, caption) for select, caption in header.items()]
    road.expect(all(chosen), "the header fields offered: %r" % chosen)
    submit_by(road, "#mr_header_go")
    road.expect("done=header" in road.page.evaluate("location.href"), "the header form: %r" % road.text()[:300])
    chosen = [choose(road, select, caption) for select, caption in content.items()]
    road.expect(all(chosen), "the content fields offered: %r" % chosen)
    submit_by(road, "#mr_content_go")
    road.expect("done=content" in road.page.evaluate("location.href"), "the content form: %r" % road.text()[:300])
    keep(road, "mail-import-draft", secrets)
    submit_by(road, "#mr_save_go")
    road.expect("saved=1" in road.page.evaluate("location.href") and
                road.page.evaluate("(document.querySelector('#mr_valid') || {}).textContent || ''").strip() == "\u4f7f\u3046",
                "the import was not saved on: %r" % road.text()[:300])
    keep(road, "mail-import-saved", secrets)


def import_run(road, did, fid, servers, secrets):
    """The mailbox received: three records, the large mail listed, ticked and removed."""
    post_mails(servers)
    click(road, "#mr_receive")
    submit_by(road, "#mr_receive_go")
    added = road.page.evaluate("(document.querySelector('#mr_added') || {}).textContent || ''")
    road.expect(added.startswith("3 "), "received: %r" % road.text()[:600])
    over = road.page.evaluate("""[...document.querySelectorAll('#mr_leftform input[name=RemoveUID]')]
        .map(b => b.closest('tr, li').innerText)""")
    when = email.utils.parsedate_to_datetime(BIG[2]).astimezone()
    road.expect(len(over) == 1 and "Big <big@example.com>" in over[0] and "too large" in over[0] and
                "%d/%d/%d %d:%02d" % (when.year, when.month, when.day, when.hour, when.minute) in over[0],
                "the large mail is listed as %r" % over)
    keep(road, "mail-import-received", secrets)
    road.page.evaluate("document.querySelector('#mr_OverSize1').checked = true")
    submit_by(road, "#mr_leftform_go")
    road.expect(road.page.evaluate("!!document.querySelector('#mr_confirm')"), "no confirmation: %r" % road.text()[:400])
    keep(road, "mail-import-confirm", secrets)
    submit_by(road, "#mr_removeform_go")
    road.expect("removed=1" in road.page.evaluate("location.href"), "not removed: %r" % road.text()[:300])
    road.expect(left_in_mailbox(servers) == 0, "%d mails left on the server" % left_in_mailbox(servers))

    visit(road, "page=DBView&DID=%d" % did)
    rows = road.page.evaluate("""[...document.querySelectorAll('#tv_records tr')].slice(1)
        .map(r => [...r.cells].map(c => c.innerText.trim()))""")
    keep(road, "mail-import-records", secrets)
    road.expect(len(rows) == 3, "the records: %r" % rows)
    for n, (sender, subject, date, text, attachment) in enumerate(MAILS, 1):
        visit(road, "page=DBRecord&DID=%d&RID=%d" % (did, n))
        shown = {name: road.page.evaluate("(document.getElementById('record-value-%d-%d') || {}).innerText || ''"
                                          % (fid[name], n)).strip() for name in (SENDER, SUBJECT, DATE, TEXT)}
        when = email.utils.parsedate_to_datetime(date).astimezone()
        road.expect(shown[SENDER] == sender and shown[SUBJECT] == subject and shown[TEXT] == text and
                    "%d" % when.year in shown[DATE] and "%d:%02d" % (when.hour, when.minute) in shown[DATE],
                    "record %d shows %r" % (n, shown))
        if attachment is not None:
            keep(road, "mail-import-record", secrets)
            href = road.page.evaluate("(document.querySelector('#record-value-%d-%d a') || {}).href" % (fid[ATTACHED], n))
            data = fetch(road, href)[0] if href else b""
            road.expect(data == attachment, "the attachment downloads %d bytes, not the %d sent" % (len(data), len(attachment)))


def log_lines(road, did):
    """The rows of library did's log download for today, read by python3 (after cp932)."""
    visit(road, "page=DBLibraryLog&DID=%d" % did)
    address = road.page.evaluate("'?' + new URLSearchParams(new FormData(document.querySelector('#ll_download')))")
    data, kind, disposition = fetch(road, address)
    with open(os.path.join(road.out, "log-%d.csv" % did), "wb") as f:
        f.write(data)
    road.expect(kind.lower().startswith("text/csv") and "attachment" in disposition, "the log's download: %r %r" % (kind, disposition))
    return list(csv.reader(io.StringIO(data.decode("cp932"), newline="")))


def log_holds(road, rows, wanted, what):
    """Each of wanted, (account, operation, detail), is some line's user, operation and detail."""
    lines = [(row[3], row[5], row[6]) for row in rows if len(row) == 7]
    road.expect(len(lines) == len(rows), "%s: lines not of seven fields: %r" % (what, rows))
    for line in wanted:
        road.expect(line in lines, "%s: no line %r in %r" % (what, line, lines))


def walk_mail(road, owner, other, servers):
    road.linted = set()
    road.owner = owner
    before = set(os.listdir(road.out))
    secrets = [servers["smtp_password"], servers["pop3_password"]]
    mail_server(road, servers, secrets)
    manager = over_http.Visitor(road.base)
    manager.login(*owner)
    notices = over_http.create_library(manager, NOTICES, [(TITLE, "String"), (MEMO, "Text")])
    inbox = over_http.create_library(manager, INBOX, [(SENDER, "String"), (SUBJECT, "String"), (DATE, "DateTime"),
                                                      (TEXT, "Text"), (ATTACHED, "File")])
    fids = {}
    for did in (notices, inbox):
        fids.update({row[2]: row[0] for row in over_http.field_rows(manager.get("page=DBFieldList&DID=%d" % did)["text"])})
    # Every logged-in user may read and change the notices.
    answer = manager.post({"page": "DBLibraryRights", "CSRFTicket": manager.ticket(), "rw": "in", "DID": notices,
                           "FID": 0, "Key": "User", "op": "set", "Read": "1", "Write": "1"})
    road.expect(not over_http.code_of(answer), "rights not set: %r" % over_http.code_of(answer))
    rid, answer = over_http.add_record(manager, notices, {fids[TITLE]: HOSTILE, fids[MEMO]: "a & b"})
    road.expect(rid is not None, "record not added: %r" % over_http.code_of(answer))
    for did in (notices, inbox):
        log_on(road, did, secrets)
    condition(road, notices, fids, rid or 0, secrets)
    notified(road, notices, fids, rid or 0, other, servers, secrets)
    import_setup(road, inbox, servers, secrets)
    import_run(road, inbox, fids, servers, secrets)
    # "ライブラリログ設定" (log settings), "レコード編集" (record edited), "レコードID=1" (record
    # number 1), "メール読み込み" (mail read in), "レコード数=3" (three records), "レコード閲覧"
    # (record viewed).
    settings, edited, record_1 = "\u30e9\u30a4\u30d6\u30e9\u30ea\u30ed\u30b0\u8a2d\u5b9a", "\u30ec\u30b3\u30fc\u30c9\u7de8\u96c6", "\u30ec\u30b3\u30fc\u30c9ID=1"
    mail_read, viewed = "\u30e1\u30fc\u30eb\u8aad\u307f\u8fbc\u307f", "\u30ec\u30b3\u30fc\u30c9\u95b2\u89a7"
    log_holds(road, log_lines(road, notices), [(owner[0], settings, ""), (other[0], edited, record_1)], "the notices' log")
    log_holds(road, log_lines(road, inbox), [(owner[0], settings, ""), (owner[0], mail_read, "\u30ec\u30b3\u30fc\u30c9\u6570=3")]
              + [(owner[0], viewed, "\u30ec\u30b3\u30fc\u30c9ID=%d" % n) for n in (1, 2, 3)], "the inbox's log")
    keep(road, "mail-log", secrets)
    # The pages between the recorded steps too: none shows a stored password.
    for name in sorted(n for n in set(os.listdir(road.out)) - before if n.endswith(".html")):
        with open(os.path.join(road.out, name), "rb") as f:
            body = f.read()
        road.expect(not any(secret.encode() in body for secret in secrets), "%s shows a stored password" % name)


def main():
    from ui_road_browser import drive
    from ui_road_records import login
    (base, out, account, password, other_account, other_password, smtp_port, delivered_dir, spool, pop3_port,
     pop3_account, pop3_password, mailbox) = sys.argv[1:14]
    over_http.install(base, [(account, password), (other_account, other_password)])
    servers = {"smtp_port": smtp_port, "delivered": delivered_dir, "spool": spool, "pop3_port": pop3_port,
               "pop3_account": pop3_account, "pop3_password": pop3_password, "mailbox": mailbox,
               "smtp_account": "user", "smtp_password": "secret"}

    def walker(road):
        login(road, account, password)
        walk_mail(road, (account, password), (other_account, other_password), servers)
    return drive(base, out, "ui-road-mail-", walker)


if __name__ == "__main__":
    sys.exit(main())
