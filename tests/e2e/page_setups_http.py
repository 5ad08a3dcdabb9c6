"""Stores made through the pages for the tests that then run `db` as a CGI program over them: each
set-up posts the forms a user would, on the empty program directory that lighttpd serves, and
prints what the test needs to know of what it made as NAME=VALUE lines.

    page_setups_http.py BASE_URL SET_UP [ARGUMENT...]

SET_UP names one of the functions in SET_UPS below. Exits 0 after the lines, or prints what
failed and exits 1.
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from account_pages_http import enter_admin  # noqa: E402
from field_pages_http import (Visitor, add_field, add_record, code_of, create_library, field_rows,  # noqa: E402
                              form_fields, install, number_in)


def said(answer):
    return code_of(answer) or answer["location"] or answer["text"][:300]


def posted(visitor, form, changes, extra=(), what="form", mark=None):
    """The form as shown, with the values changed and the fields of extra in place of those of the
    same names; the set-up stops unless the redirect's target holds mark (any target when mark is
    None). Returns the target."""
    replaced = {name for name, _ in extra}
    answer = visitor.post([[name, changes.get(name, value)] for name, value in form if name not in replaced] +
                          [list(f) for f in extra])
    if not answer["location"] or (mark is not None and mark not in answer["location"]):
        raise SystemExit("%s: %r" % (what, said(answer)))
    return answer["location"]


def numbered(target, name, what):
    number = number_in(target, name)
    if number is None:
        raise SystemExit("%s: no %s in %r" % (what, name, target))
    return number


def draft_key(target):
    return target.split("SSID=")[1].split("&")[0] if "SSID=" in target else ""


def field_ids(visitor, did):
    """{field name: field id} of the library's field list."""
    return {name: fid for fid, _, name, _ in field_rows(visitor.get("page=DBFieldList&DID=%d" % did)["text"])}


def record(visitor, did, values):
    rid, answer = add_record(visitor, did, values)
    if rid is None:
        raise SystemExit("record not added: %r" % said(answer))
    return rid


def open_to_everybody(owner, did):
    """The library made everybody's, as its manager would on its managers and rights pages: every
    visitor, guests too, manages it and may do anything with its records."""
    posted(owner, [], {}, [["page", "DBLibraryManagers"], ["CSRFTicket", owner.ticket()], ["rw", "db"], ["DID", did],
                           ["All", "15"]], "managers", "saved=1")
    posted(owner, [], {}, [["page", "DBLibraryRights"], ["CSRFTicket", owner.ticket()], ["rw", "in"], ["DID", did],
                           ["FID", "0"], ["Key", "All"], ["op", "set"], ["Read", "1"], ["Write", "1"], ["Create", "1"],
                           ["Delete", "1"]], "rights", "saved=1")


def manager(base):
    """The manager "boss" (password "pw"), the installation's only user, logged in."""
    install(base, [("boss", "pw")])
    boss = Visitor(base)
    boss.login("boss", "pw")
    return boss


def shop(base):
    """boss's library "Shop": "Item" and "Note", record 1 with markup and an ampersand, record 2."""
    boss = manager(base)
    did = create_library(boss, "Shop", [("Item", "String"), ("Note", "String")])
    ids = field_ids(boss, did)
    record(boss, did, {ids["Item"]: "<b>tea</b>", ids["Note"]: "a & b"})
    record(boss, did, {ids["Item"]: "cake"})
    return {"library": did, "item": ids["Item"], "note": ids["Note"]}


def mail_server(base, smtp_port, pop3_port="", account="", password="", link="", smtp_account="", smtp_password=""):
    """The administrator's mail server: SMTP on 127.0.0.1:smtp_port from notice@example.com, with
    POP before SMTP through the mailbox on 127.0.0.1:pop3_port when given, else with SMTP
    authentication (PLAIN) when smtp_account is given, and the link base of notification mail
    when given. The page tests each log-in before it saves."""
    admin, login = enter_admin(base, "kanri-pw")
    form = form_fields(admin.get("page=DBMailServer")["text"], "ms_form")
    if not form:
        raise SystemExit("the administrator does not get the mail server form: %r" % said(login))
    extra = []
    if pop3_port:
        extra += [["POPBeforeSMTP", "1"], ["POP3", "127.0.0.1"], ["POP3port", pop3_port], ["Account", account],
                  ["Password", password]]
    elif smtp_account:
        extra += [["SMTPAuth", "1"], ["SMTPType", "2"], ["SMTPAccount", smtp_account], ["SMTPPassword", smtp_password]]
    if link:
        extra += [["NotifyURL", "1"], ["NotifyURLString", link]]
    posted(admin, form, {"Address": "notice@example.com", "SMTP": "127.0.0.1", "SMTPPORT": smtp_port}, extra,
           "mail server", "saved=1")
    return {}


def inbox(base, pop3_port, account, password):
    """boss's libraries "Inbox" (five fields) and "Bare" (one), and the mail import of "Inbox" set
    to the mailbox on 127.0.0.1:pop3_port (its log-in tested on the way) but not switched on."""
    boss = manager(base)
    did = create_library(boss, "Inbox", [("From", "String"), ("Subject", "String"), ("Body", "Text"),
                                         ("Note", "Text"), ("Count", "Number")])
    bare = create_library(boss, "Bare", [("Title", "String")])
    setting = "page=DBMailRecordSetting&DID=%d" % did
    started = posted(boss, form_fields(boss.get(setting)["text"], "mr_start"), {}, what="mail import draft", mark="SSID=")
    draft = setting + "&SSID=" + draft_key(started)
    posted(boss, form_fields(boss.get(draft)["text"], "mr_server"),
           {"POP3Server": "127.0.0.1", "POP3port": pop3_port, "POP3Account": account, "POP3Password": password},
           what="mail import server", mark="done=server")
    posted(boss, form_fields(boss.get(draft)["text"], "mr_save"), {}, what="mail import save", mark="saved=1")
    ids = field_ids(boss, did)
    return {"library": did, "bare": bare, "from": ids["From"], "subject": ids["Subject"], "body": ids["Body"],
            "note": ids["Note"], "count": ids["Count"]}


# The four conditions of "顧客" by name and kind: each mails its event, link, record and comment.
CONDITIONS = (("added", "1"), ("edited", "2"), ("deleted", "3"), ("comment", "10"))


def customers(base, smtp_port):
    """Guests let in; the mail server and the link base https://db.example/app/db?; the library
    "顧客" (made by the user "boss", password "pw", then everybody's: guests manage it too) with
    "氏名", comments on, and the conditions of CONDITIONS listing "氏名", each to a@example.com
    and b@example.com; notification switched on."""
    install(base, [("boss", "pw")], guests=True)
    mail_server(base, smtp_port, link="https://db.example/app/db?")
    boss = Visitor(base)
    boss.login("boss", "pw")
    did = create_library(boss, "顧客", [("氏名", "String")])
    open_to_everybody(boss, did)
    name = field_ids(boss, did)["氏名"]
    posted(boss, [], {}, [["page", "DBCommentSettings"], ["CSRFTicket", boss.ticket()], ["rw", "in"], ["DID", did],
                           ["op", "valid"]], "comments", "saved=1")
    out = {"library": did, "name": name}
    edit = "page=DBNotificationEdit&DID=%d" % did
    for label, kind in CONDITIONS:
        changes = {"Name": label, "Type": kind, "Subject": "[%%L] %%E No.%%R %%%dF" % name, "MailFooter": "--"}
        extra = [["Event", "1"], ["URL", "1"], ["Record", "1"], ["RecordComment", "1"], ["NewAddress", "a@example.com"],
                 ["AFID", name], ["op", "draft"]]
        started = posted(boss, form_fields(boss.get(edit)["text"], "ne_form"), changes, extra, label, "SSID=")
        draft = edit + "&SSID=" + draft_key(started)
        posted(boss, form_fields(boss.get(draft)["text"], "ne_form"), {},
               [["NewAddress", "b@example.com"], ["op", "draft"]], label, "SSID=")
        saved = posted(boss, form_fields(boss.get(draft)["text"], "ne_form"), {}, [["op", "save"]], label, "saved=")
        out[label] = numbered(saved, "saved", label)
    listing = boss.get("page=DBNotificationList&DID=%d" % did)["text"]
    posted(boss, form_fields(listing, "nl_switchform"), {}, [["Notify", "on"]], "notification switch", "switched=1")
    return out


def partners(base, did):
    """The library "取引先" ("key", "company"; made by "boss" of customers, then everybody's) with
    the record A1 東洋商事; "code" and "looked" added to library did, and its relation "取引先参照"
    from "code" to "key" that looks "company" up into "looked"."""
    did = int(did)
    boss = Visitor(base)
    boss.login("boss", "pw")
    other = create_library(boss, "取引先", [("key", "String"), ("company", "String")])
    open_to_everybody(boss, other)
    theirs = field_ids(boss, other)
    record(boss, other, {theirs["key"]: "A1", theirs["company"]: "東洋商事"})
    for field in ("code", "looked"):
        answer = add_field(boss, did, {"Type": "String", "Name": field})
        if number_in(answer["location"], "added") is None:
            raise SystemExit("field %s not added: %r" % (field, said(answer)))
    ours = field_ids(boss, did)
    related = posted(boss, [], {}, [["page", "DBRelationEdit"], ["CSRFTicket", boss.ticket()], ["rw", "in"],
                                     ["DID", did], ["RDID", other], ["Name", "取引先参照"], ["FID", ours["code"]],
                                     ["RFID", theirs["key"]], ["Count", "1"], ["lfid1", ours["looked"]],
                                     ["rlfid1", theirs["company"]]], "relation", "related=")
    return {"code": ours["code"], "looked": ours["looked"], "relation": numbered(related, "related", "relation")}


SET_UPS = {f.__name__: f for f in (shop, mail_server, inbox, customers, partners)}


def main():
    base, name, arguments = sys.argv[1], sys.argv[2], sys.argv[3:]
    for key, value in SET_UPS[name](base, *arguments).items():
        print("%s=%s" % (key, value))


if __name__ == "__main__":
    main()
