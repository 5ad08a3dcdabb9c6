"""The mail pages over HTTP, from an empty program directory: the administrator's mail-server
page (no stored password on it, refused values leave it as it was), and a library manager's
notification conditions, built on a draft over several posts with the preview of a record beside
them, saved, changed and deleted; what others post is refused and changes nothing. Then, with the
mail server set to an SMTP server on loopback, the library's notification switched on and off on
its condition list: record edits through the record page mail the condition only while it is on.

    notification_pages_http.py BASE_URL SMTP_PORT MAILDIR SPOOL

SMTP_PORT is that server's port on 127.0.0.1, MAILDIR the maildir it delivers every message into
and SPOOL its spool folder (a message waits in SPOOL/input until it is delivered).
Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import email
import email.header
import os
import re
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint  # noqa: E402
from field_pages_http import (Visitor, add_record, code_of, create_library, expect, failures,  # noqa: E402
                              field_rows, form_fields, install, number_in)


def server_page(admin):
    return lint(admin.get("page=DBMailServer")["text"], "mail server page")


def mail_server(admin):
    expect('id="tv_mailserverlink"' in admin.get("page=DBAdmin")["text"], "the administration page has no link to the mail server")
    form = form_fields(server_page(admin), "ms_form")
    expect(form, "the mail server page shows no form")
    # No SMTP server: the set-up is removed and the link base is saved on its own.
    values = {"SMTP": "", "NotifyURL": "1", "NotifyURLString": " http://front.example/db "}
    answer = admin.post([[name, values.get(name, value)] for name, value in form] + [["NotifyURL", "1"]])
    expect("saved=1" in answer["location"], "the link base was not saved: %r" % (code_of(answer) or answer["text"][:300]))
    page = server_page(admin)
    expect('value="http://front.example/db"' in page, "the link base is not shown trimmed")
    expect(re.search(r'name="SMTPPassword" [^>]*value="\*{15}"', page) and re.search(r'name="Password" [^>]*value="\*{15}"', page),
           "the password fields do not hold the masks")

    # Refused values, and a post without the form key, leave the page as it was.
    before = server_page(admin)
    for changes, code in (({"SMTP": "127.0.0.1", "SMTPPORT": "0", "Address": "a@example.com"}, "10201"),
                          ({"SMTP": "127.0.0.1", "SMTPPORT": "", "Address": "a@example.com"}, "10204"),
                          ({"SMTP": "127.0.0.1", "SMTPPORT": "2147483648", "Address": "a@example.com"}, "10201"),
                          ({"SMTP": "", "NotifyURLString": "  "}, "10204")):
        fields = [[name, changes.get(name, value)] for name, value in form]
        answer = admin.post(fields + [["NotifyURL", "1"]] if "NotifyURLString" in changes else fields)
        expect(code_of(answer) == code, "%r: %r, not %s" % (changes, code_of(answer), code))
    answer = admin.post([[n, v] for n, v in form if n != "CSRFTicket"] + [["SMTP", ""], ["NotifyURL", ""]])
    expect(server_page(admin) == before, "a refused post changed the mail server settings")

    # Nobody but the administrator.
    for visitor in (Visitor(admin.base[:-3]),):
        answer = visitor.post([[name, value] for name, value in form])
        expect("DBLoginAdmin" in answer["text"] or answer["location"] or code_of(answer), "a visitor saved the mail server")
    expect(server_page(admin) == before, "a visitor's post changed the mail server settings")


def edit_form(owner, query):
    page = owner.get(query)
    text = lint(page["text"], query)
    return text, form_fields(text, "ne_form")


def post_form(owner, form, changes, op, extra=()):
    """The edit form sent with the values changed and the button op."""
    fields = [[name, changes.get(name, value)] for name, value in form if name not in changes or changes[name] is not None]
    added = [[name, value] for name, value in changes.items() if value is not None and name not in dict(form)]
    return owner.post(fields + added + list(extra) + [["op", op]])


def notification(owner, reader, did, fields, jiro):
    title, note, day = fields
    settings = owner.get("page=DBLibrarySettings&DID=%d" % did)["text"]
    expect('id="ls_notification"' in settings, "the library settings have no link to the notification pages")
    listing = lint(owner.get("page=DBNotificationList&DID=%d" % did)["text"], "condition list")
    expect('id="nl_new"' in listing and "nl-name" not in listing, "a new library lists conditions")

    rid, answer = add_record(owner, did, {title: "<script>alert(1)</script>", note: "a & b"})
    expect(rid is not None, "record not added: %r" % code_of(answer))

    # The draft: the form kept, a user, an address and a field added.
    text, form = edit_form(owner, "page=DBNotificationEdit&DID=%d" % did)
    expect(form, "the edit page shows no form")
    changes = {"Name": "watch", "Type": "2", "Subject": "[%%L] No.%%R %%%dF" % title, "Record": "1",
               "NewAddress": "boss@example.com", "AddUID": str(jiro), "AFID": str(title)}
    answer = post_form(owner, form, changes, "draft")
    key = re.search(r"[?&]SSID=([^&]+)", answer["location"])
    expect(key is not None, "the draft was not kept: %r" % (code_of(answer) or answer["text"][:300]))
    if key is None:
        return
    ssid = key.group(1)
    text, form = edit_form(owner, "page=DBNotificationEdit&DID=%d&SSID=%s" % (did, ssid))
    shown = dict(form)
    expect(shown.get("Name") == "watch" and shown.get("Type") == "2", "the draft's form: %r" % form)
    expect(["UID", str(jiro)] in form and ["Address", "boss@example.com"] in form and ["NFID", str(title)] in form,
           "the draft's recipients and fields: %r" % form)

    # A user id typed as an address is refused, and the draft keeps what it had.
    answer = post_form(owner, form, {"NewAddress": "12345"}, "draft")
    expect(code_of(answer) == "13891", "an address of digits: %r" % code_of(answer))
    # Beside the form, the mail about the record: its value escaped in the body only once.
    answer = post_form(owner, form, {"PRID": str(rid), "AFID": str(note)}, "preview")
    page = lint(answer["text"], "preview")
    box = page[page.find('id="ne_previewbox"'):]
    expect('id="ne_pbody"' in box, "no preview: %r" % (code_of(answer) or page[:300]))
    expect("&lt;script&gt;alert(1)&lt;/script&gt;" in box and "<script>alert" not in page,
           "the preview does not show the value as text: %r" % box[:600])
    expect("a &amp; b" in box and "No.%d" % rid in box and "[title]" in box and "[note]" in box,
           "the preview's parts: %r" % box[:600])
    subject = re.search(r'<span id="ne_psubject">(.*?)</span>', box)
    expect(subject is not None and subject.group(1).startswith("[log] No.1 &lt;script&gt;alert(1)"),
           "the subject preview: %r" % (subject and subject.group(1)))

    # The preview shows only the parts the mail holds: without the record's contents, none of them.
    answer = post_form(owner, form, {"PRID": str(rid), "AFID": str(note), "Record": None}, "preview")
    page = lint(answer["text"], "preview")
    box = page[page.find('id="ne_previewbox"'):]
    body = re.search(r'<pre id="ne_pbody">(.*?)</pre>', box, re.S)
    expect(body is not None and "a &amp; b" not in body.group(1) and "[title]" not in body.group(1),
           "a preview without the record's contents shows them: %r" % (body and body.group(1)))

    # Saved, listed, changed.
    text, form = edit_form(owner, "page=DBNotificationEdit&DID=%d&SSID=%s" % (did, ssid))
    answer = post_form(owner, form, {}, "save")
    cid = number_in(answer["location"], "saved")
    expect(cid, "the condition was not saved: %r" % (code_of(answer) or answer["text"][:300]))
    listing = lint(owner.get("page=DBNotificationList&DID=%d" % did)["text"], "condition list")
    expect(re.search(r'<td class="nl-name">watch</td><td class="nl-type">レコードの編集</td>', listing),
           "the list: %r" % listing[:1200])
    text, form = edit_form(owner, "page=DBNotificationEdit&DID=%d&CID=%d" % (did, cid))
    expect(dict(form).get("Name") == "watch" and ["UID", str(jiro)] in form, "the stored condition's form: %r" % form)
    again = post_form(owner, form, {}, "save")
    expect(code_of(again) == "" and "saved=%d" % cid in again["location"], "saved unchanged: %r" % code_of(again))
    answer = post_form(owner, form, {"Name": "renamed"}, "save")
    expect("saved=%d" % cid in answer["location"], "not changed: %r" % code_of(answer))
    taken = post_form(owner, [[n, v] for n, v in form if n != "CID"], {"Name": "renamed", "Type": "1"}, "save")
    expect(code_of(taken) == "13895", "a taken name: %r" % code_of(taken))
    missing = post_form(owner, form, {"CID": "99999"}, "save")
    expect(code_of(missing) == "501", "a condition that is not there: %r" % code_of(missing))
    foreign = post_form(owner, form, {"SSID": "../../x"}, "draft")
    expect(code_of(foreign) == "502", "a draft key leaving the drafts: %r" % code_of(foreign))

    # Those who may not design the library are refused, and nothing changes.
    before = owner.get("page=DBNotificationList&DID=%d" % did)["text"]
    for fields_sent in ([[n, v] for n, v in form] + [["op", "save"]],
                        {"page": "DBNotificationList", "rw": "di", "DID": did, "CID": cid}):
        answer = reader.post(fields_sent if isinstance(fields_sent, dict) else
                             [[n, reader.ticket() if n == "CSRFTicket" else v] for n, v in fields_sent])
        expect(code_of(answer) == "13776", "the reader's post: %r" % code_of(answer))
    expect(owner.get("page=DBNotificationList&DID=%d" % did)["text"] == before, "a refused post changed the conditions")

    # A date condition as a span from today is kept in the draft as chosen.
    text, form = edit_form(owner, "page=DBNotificationEdit&DID=%d" % did)
    answer = post_form(owner, form, {"Name": "due", "Type": "8", "FID": str(day), "Expr": "BE", "DateExpr": "DaySpan",
                                     "DaySpanValue": "3", "DaySpanExpr": "DB", "Subject": "due"}, "draft")
    key = re.search(r"[?&]SSID=([^&]+)", answer["location"])
    expect(key is not None, "the date condition's draft: %r" % (code_of(answer) or answer["text"][:300]))
    if key:
        shown = dict(edit_form(owner, "page=DBNotificationEdit&DID=%d&SSID=%s" % (did, key.group(1)))[1])
        expect((shown.get("FID"), shown.get("Expr"), shown.get("DateExpr"), shown.get("DaySpanValue"), shown.get("DaySpanExpr"))
               == (str(day), "BE", "DaySpan", "3", "DB"), "the date condition's draft shows %r" % shown)
    answer = post_form(owner, form, {"Type": "8", "FID": str(day), "DateExpr": "DaySpan", "DaySpanValue": "0"}, "draft")
    expect(code_of(answer) == "13912", "a span of no days: %r" % code_of(answer))

    # Deleted from the list.
    delete = re.search(r'<input type="hidden" name="CID" value="%d">' % cid, before)
    expect(delete is not None, "the list has no delete button")
    answer = owner.post({"page": "DBNotificationList", "CSRFTicket": owner.ticket(), "rw": "di", "DID": did, "CID": cid})
    expect("deleted=1" in answer["location"], "not deleted: %r" % code_of(answer))
    expect("nl-name" not in owner.get("page=DBNotificationList&DID=%d" % did)["text"], "the condition is still listed")


def switch_form(owner, did):
    """The notification switch of the condition list: (its form's fields, whether it shows on)."""
    text = lint(owner.get("page=DBNotificationList&DID=%d" % did)["text"], "condition list")
    box = re.search(r'<input type="checkbox" name="Notify" id="nl_notify"[^>]*>', text)
    expect(box is not None and "通知メールを送る" in text, "the condition list has no notification switch")
    return form_fields(text, "nl_switchform"), box is not None and "checked" in box.group(0)


def switch(owner, did, on):
    form, _ = switch_form(owner, did)
    # A checked box is sent as shown: off is the form without it.
    answer = owner.post([f for f in form if f[0] != "Notify"] + ([["Notify", "on"]] if on else []))
    expect("switched=1" in answer["location"], "the switch was not saved: %r" % code_of(answer))
    expect(switch_form(owner, did)[1] == on, "the switch does not show %s after saving" % ("on" if on else "off"))


def edit_record(owner, did, rid, fid, text):
    # The form opens with the post of its open button, which takes the record's edit lock.
    opened = owner.open(form_fields(owner.get("page=DBRecordEdit&DID=%d&RID=%d" % (did, rid))["text"], "tv_openform"))
    fields = form_fields(opened["text"], "tv_recordform")
    answer = owner.post([[name, text if name == str(fid) else value] for name, value in fields])
    expect(number_in(answer["location"], "RID") == rid, "record %d not saved: %r" % (rid, code_of(answer)))


def delivered_subjects(maildir, spool, last):
    """The subjects of the delivered mails, once the mail whose subject is last has arrived and
    the server holds nothing more to deliver (a wait bounded against a hang, not a timing)."""
    for _ in range(400):
        subjects = []
        for name in sorted(os.listdir(os.path.join(maildir, "new")) if os.path.isdir(os.path.join(maildir, "new")) else []):
            with open(os.path.join(maildir, "new", name), "rb") as message:
                subject = email.message_from_bytes(message.read())["Subject"] or ""
            subjects.append("".join(part.decode(charset or "ascii") if isinstance(part, bytes) else part
                                    for part, charset in email.header.decode_header(subject)))
        waiting = [f for f in os.listdir(os.path.join(spool, "input"))] if os.path.isdir(os.path.join(spool, "input")) else []
        if last in subjects and not waiting:
            return sorted(subjects)
        time.sleep(0.05)
    return sorted(subjects)


def notification_switch(admin, owner, reader, did, fields, smtp):
    """The switch of the condition list: a matching edit mails the condition only while it is on."""
    port, maildir, spool = smtp
    title = fields[0]
    form = form_fields(server_page(admin), "ms_form")
    values = {"SMTP": "127.0.0.1", "SMTPPORT": port, "Address": "notice@example.com"}
    answer = admin.post([[name, values.get(name, value)] for name, value in form] + [["NotifyURL", "1"]])
    expect("saved=1" in answer["location"], "the SMTP server was not saved: %r" % (code_of(answer) or answer["text"][:300]))

    text, form = edit_form(owner, "page=DBNotificationEdit&DID=%d" % did)
    answer = post_form(owner, form, {"Name": "mailed", "Type": "2", "Subject": "switch %%%dF" % title,
                                     "NewAddress": "boss@example.com"}, "draft")
    key = re.search(r"[?&]SSID=([^&]+)", answer["location"])
    if key is None:
        failures.append("the mailed condition's draft: %r" % code_of(answer))
        return
    text, form = edit_form(owner, "page=DBNotificationEdit&DID=%d&SSID=%s" % (did, key.group(1)))
    answer = post_form(owner, form, {}, "save")
    expect(number_in(answer["location"], "saved"), "the mailed condition was not saved: %r" % code_of(answer))
    rid, answer = add_record(owner, did, {title: "new"})
    if rid is None:
        failures.append("record not added: %r" % code_of(answer))
        return

    # A new library sends nothing; its switch shows off.
    expect(switch_form(owner, did)[1] is False, "a new library's switch shows on")
    edit_record(owner, did, rid, title, "off-1")
    # Those who may not design the library, and a post without the form key, switch nothing.
    form, _ = switch_form(owner, did)
    answer = reader.post([[n, reader.ticket() if n == "CSRFTicket" else v] for n, v in form] + [["Notify", "on"]])
    expect(code_of(answer) == "13776", "the reader's switch: %r, not 13776" % code_of(answer))
    owner.post([[n, v] for n, v in form if n != "CSRFTicket"] + [["Notify", "on"]])
    expect(switch_form(owner, did)[1] is False, "a refused post switched notification on")
    switch(owner, did, True)
    edit_record(owner, did, rid, title, "on-1")
    switch(owner, did, False)
    edit_record(owner, did, rid, title, "off-2")
    switch(owner, did, True)
    edit_record(owner, did, rid, title, "on-2")
    got = delivered_subjects(maildir, spool, "switch on-2")
    expect(got == ["switch on-1", "switch on-2"], "mails while on only: %r" % got)


def main():
    base = sys.argv[1]
    admin = install(base, [("hanako", "hana-pw"), ("jiro", "jiro-pw")])
    mail_server(admin)
    owner, reader = Visitor(base), Visitor(base)
    owner.login("hanako", "hana-pw")
    reader.login("jiro", "jiro-pw")
    did = create_library(owner, "log", [("title", "String"), ("note", "Text"), ("day", "Date")])
    fields = [row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])]
    form = owner.get("page=DBNotificationEdit&DID=%d" % did)["text"]
    jiro = re.search(r'id="ne_adduid(\d+)" name="AddUID" value="\d+">jiro<', form)
    expect(jiro is not None, "the edit page does not offer the users")
    notification(owner, reader, did, fields, int(jiro.group(1)) if jiro else 0)
    notification_switch(admin, owner, reader, did, fields, sys.argv[2:5])
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
