"""A library's mail import over HTTP, from an empty program directory: its manager finds the
settings page from the library's settings, makes a draft, fills the mailbox (Dovecot on loopback,
the log-in tested on the way), the header and text fields and an admitted address, and saves;
then receives the mailbox's mail: the three small mails become records showing their sender,
subject and text, the large one is listed with its sender as text, ticked, confirmed and deleted
on the server. Every page shown passes xmllint and holds no stored password; a reader is refused.

    mail_record_pages_http.py BASE_URL POP3_PORT ACCOUNT PASSWORD

Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import email.utils
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint  # noqa: E402
from field_pages_http import (Visitor, code_of, create_library, expect, failures, form_fields,  # noqa: E402
                              install)


def option_of(text, select, caption):
    """The value of the option captioned caption in the select named select."""
    block = re.search(r'<select id="mr_%s" name="%s">(.*?)</select>' % (select, select), text, re.S)
    found = re.search(r'<option value="(\d+)"[^>]*>%s</option>' % re.escape(caption), block.group(1)) if block else None
    return found.group(1) if found else None


def shown(visitor, query, name, password):
    """The page, linted and checked for the stored password."""
    page = lint(visitor.get(query)["text"], name)
    expect(password not in page, "%s shows the stored password" % name)
    return page


def main():
    base, port, account, password = sys.argv[1:5]
    install(base, [("hanako", "hana-pw"), ("jiro", "jiro-pw")])
    owner, reader = Visitor(base), Visitor(base)
    owner.login("hanako", "hana-pw")
    reader.login("jiro", "jiro-pw")
    did = create_library(owner, "mail", [("差出人", "String"), ("件名", "String"), ("日付", "DateTime"),
                                         ("本文", "Text")])

    settings = owner.get("page=DBLibrarySettings&DID=%d" % did)["text"]
    expect('id="ls_mailrecord"' in settings and 'id="ls_mailreceive"' in settings,
           "the library's settings do not link the mail import")
    page = shown(owner, "page=DBMailRecordSetting&DID=%d" % did, "settings page", password)
    expect('id="mr_none"' in page, "a new library shows mail-import settings")

    # Nothing received before the import is set up.
    answer = owner.post(form_fields(shown(owner, "page=DBMailRecordReceive&DID=%d" % did, "receive page", password),
                                    "mr_receiveform"))
    expect(code_of(answer) == "13680", "a receive without settings: %r" % (code_of(answer) or answer["text"][:300]))

    answer = owner.post(form_fields(page, "mr_start"))
    key = re.search(r"[?&]SSID=([A-Za-z0-9-]+)", answer["location"])
    expect(key is not None, "no draft made: %r" % (code_of(answer) or answer["text"][:300]))
    if key is None:
        return
    draft = "page=DBMailRecordSetting&DID=%d&SSID=%s" % (did, key.group(1))
    page = shown(owner, draft, "draft page", password)
    expect('value="3072"' in page, "a new draft does not offer the 3072 KB limit")

    server = dict(form_fields(page, "mr_server"))
    server.update({"POP3Server": "127.0.0.1", "POP3port": port, "POP3Account": account, "POP3Password": "wrong",
                   "LimittedMailSize": "2", "IsValid": "1"})
    answer = owner.post(server)
    expect(code_of(answer) == "12102", "a wrong password: %r" % (code_of(answer) or answer["location"]))
    server["POP3Password"] = password
    answer = owner.post(server)
    expect("done=server" in answer["location"], "server form: %r" % (code_of(answer) or answer["text"][:300]))
    page = shown(owner, draft, "draft page", password)
    expect(re.search(r'id="mr_POP3Password" name="POP3Password" size="30" value="[*-]{15}"', page) is not None,
           "the password input does not hold the mask")

    header = dict(form_fields(page, "mr_header"))
    header.update({"FromFID": option_of(page, "FromFID", "差出人"), "SubjectFID": option_of(page, "SubjectFID", "件名"),
                   "DateFID": option_of(page, "DateFID", "日付")})
    # The same field twice is refused.
    twice = dict(header, SubjectFID=header["FromFID"])
    expect(code_of(owner.post(twice)) == "13679", "the same field twice was taken")
    answer = owner.post(header)
    expect("done=header" in answer["location"], "header form: %r" % (code_of(answer) or answer["text"][:300]))
    page = shown(owner, draft, "draft page", password)
    content = dict(form_fields(page, "mr_content"))
    content["ContentFID"] = option_of(page, "ContentFID", "本文")
    answer = owner.post(content)
    expect("done=content" in answer["location"], "content form: %r" % (code_of(answer) or answer["text"][:300]))
    page = shown(owner, draft, "draft page", password)
    admit = dict(form_fields(page, "mr_admit"))
    admit["NewAddress"] = "friend@example.com"
    answer = owner.post(admit)
    expect("done=admit" in answer["location"], "admit form: %r" % (code_of(answer) or answer["text"][:300]))
    page = shown(owner, draft, "draft page", password)
    expect("friend@example.com" in page, "the admitted address is not listed")
    answer = owner.post(form_fields(page, "mr_save"))
    expect("saved=1" in answer["location"], "save: %r" % (code_of(answer) or answer["text"][:300]))
    page = shown(owner, "page=DBMailRecordSetting&DID=%d" % did, "settings page", password)
    expect(re.search(r'id="mr_valid">\s*使う', page) is not None, "the saved settings are not switched on")

    # A reader may neither see nor run the import.
    expect(code_of(reader.get("page=DBMailRecordReceive&DID=%d" % did)) == "13776", "a reader sees the receive page")

    page = shown(owner, "page=DBMailRecordReceive&DID=%d" % did, "receive page", password)
    answer = owner.post(form_fields(page, "mr_receiveform"))
    text = lint(answer["text"], "received page")
    expect(re.search(r'id="mr_added">3 件', text) is not None, "received: %r" % (code_of(answer) or text[:600]))
    expect("Big &lt;big@example.com&gt;" in text and "<big@example.com>" not in text,
           "the large mail's sender is not shown as text")
    # Its date as the pages show dates (here, in local time), not the value's typed text.
    when = email.utils.parsedate_to_datetime("Mon, 14 Dec 2026 09:30:00 +0900").astimezone()
    expect("<td>%d/%d/%d %d:%02d</td>" % (when.year, when.month, when.day, when.hour, when.minute) in text,
           "the large mail's date: %r" % re.findall(r'<tr><td><input type="checkbox" id="mr_OverSize1".*?</tr>', text, re.S))
    uid = re.search(r'<input type="checkbox" id="mr_OverSize1" name="RemoveUID" value="([^"]+)">', text)
    expect(uid is not None, "the large mail is not listed with a box")
    if uid is None:
        return
    left = form_fields(text, "mr_leftform") + [["RemoveUID", uid.group(1)]]
    answer = owner.post(left)
    text = lint(answer["text"], "confirm page")
    expect('id="mr_confirm">次の 1 件' in text, "confirm: %r" % (code_of(answer) or text[:600]))
    answer = owner.post(form_fields(text, "mr_removeform"))
    expect("removed=1" in answer["location"], "remove: %r" % (code_of(answer) or answer["text"][:300]))

    # The records show the mails' senders, subjects and texts.
    listed = owner.get("page=DBView&DID=%d" % did)["text"]
    for value in ("first@example.com", "second subject", "third@example.com"):
        expect(value in listed, "the list does not show %r" % value)


if __name__ == "__main__":
    main()
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("ok")
