"""Notification mails as Exim delivered them, read with python3's email package and checked
against what the test expects of each: the notification fields in their order, the digest
recomputed with hashlib over the values as sent, all recipients in To, the subject and the body
as Japanese text (the who-line made from the mail's own date field), no Bcc and no bare CR.

    notification_mails.py MAILDIR_NEW EXPECTED_JSON

EXPECTED_JSON is a list of {"id", "to", "subject", "body"}, UTF-8; in "body", "{who}" stands for
the who-line. Exim keeps one file per recipient. Prints "ok" and exits 0, or what failed and 1.
"""
import email
import email.header
import email.utils
import hashlib
import json
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from field_pages_http import expect, verdict  # noqa: E402

FIELDS = ["X-Torvik-Notify-App-Name", "X-Torvik-Notify-App-Ver", "X-Torvik-Notify-App-URL",
          "X-Torvik-Notify-App-UniqueID", "X-Torvik-Notify-Date", "X-Torvik-Notify-Name",
          "X-Torvik-Notify-Digest"]
DIGEST_KEY = b"1998/07/14+shared notice key values+40721"
GUEST = "ログイン前ユーザー"


def decoded(value):
    """A header value as text, encoded words decoded."""
    parts = []
    for data, charset in email.header.decode_header(value):
        parts.append(data.decode(charset or "ascii") if isinstance(data, bytes) else data)
    return "".join(parts)


def check(mail, want, what):
    names = [name for name in mail.keys() if name.startswith("X-Torvik-Notify-")]
    expect(names == FIELDS, "%s: fields %r" % (what, names))
    values = [decoded(mail[name]) for name in FIELDS[:-1]]
    running = b"".join(v.encode("cp932").lstrip(b" ") + b"-" for v in values)
    expect(hashlib.md5(running + DIGEST_KEY).hexdigest() == mail["X-Torvik-Notify-Digest"],
           "%s: digest %r over %r" % (what, mail["X-Torvik-Notify-Digest"], running))
    expect(mail["X-Torvik-Notify-App-Name"] == "Torvik Tolva" and mail["X-Torvik-Notify-App-Ver"] == "8.1.2",
           "%s: application fields" % what)
    expect(mail.get_all("Bcc") is None, "%s: a Bcc field" % what)
    to = [address for _, address in email.utils.getaddresses(mail.get_all("To", []))]
    expect(to == want["to"], "%s: To %r" % (what, to))
    expect(len(mail.get_all("Subject", [])) == 1, "%s: not one Subject" % what)
    subject = decoded(mail["Subject"])
    expect(subject == want["subject"], "%s: subject %r, not %r" % (what, subject, want["subject"]))
    when = email.utils.parsedate_to_datetime(mail["X-Torvik-Notify-Date"])
    who = "%d/%d/%d %d:%02d に %s さんが" % (when.year, when.month, when.day, when.hour, when.minute, GUEST)
    raw = mail.get_payload(decode=True)
    expect(b"\r" not in raw, "%s: a CR inside a body line" % what)
    body = raw.decode(mail.get_content_charset())
    # The text ends with the line break that ends its last line on the wire.
    wanted = want["body"].replace("{who}", who) + "\n"
    expect(body == wanted, "%s: body\n%r\nnot\n%r" % (what, body, wanted))


def main():
    folder, expected = sys.argv[1], sys.argv[2]
    with open(expected, encoding="utf-8") as f:
        wants = json.load(f)
    by_id = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            mail = email.message_from_binary_file(f)
        by_id.setdefault(mail["X-Torvik-Notify-App-UniqueID"], []).append(mail)
    expect(sorted(by_id) == sorted(w["id"] for w in wants), "identifiers %r" % sorted(by_id))
    for want in wants:
        copies = by_id.get(want["id"], [])
        expect(len(copies) == len(want["to"]), "%s: %d copies" % (want["id"], len(copies)))
        if copies:
            check(copies[0], want, want["id"])
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
