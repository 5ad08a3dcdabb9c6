"""A record form sent after its session ended, over HTTP from an empty program directory: the add
form is open with a long text typed in, the session then ends (logged out from another browser
holding the same cookies, or its file removed as the sweep of expired sessions does), and the
form is sent, guests kept out or let in. The login page says that nothing was saved; after the login the form shows what
was typed, and saving it stores the text once. A wrong password, or a login as a user who may
not add, saves nothing. A comment sent after its session ended comes back the same way.

    form_after_session_http.py BASE_URL PROGRAM_ROOT

BASE_URL is lighttpd's root on an empty program directory, PROGRAM_ROOT that directory (the
session files lie in its tva/session). Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import csv
import io
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from field_pages_http import (Visitor, code_of, create_library, expect, field_rows, form_fields,  # noqa: E402
                              install, number_in, verdict)
from gate_table_http import give_entry, set_rights, ticket_of, user_ids  # noqa: E402

# A long body with what a page must carry back unchanged: Japanese, line ends, markup, quotes.
BODY = "".join("\u7b2c%d\u6bb5: \u300c\u898b\u7a4d\u3082\u308a\u300d<b>\"\u6025\u304e\"</b> & 'x' \u2460\r\n" % n
               for n in range(300))
NOT_SAVED = "\u4fdd\u5b58\u3055\u308c\u3066\u3044\u307e\u305b\u3093"  # 保存されていません


def jar(visitor):
    for handler in visitor.opener.handlers:
        if hasattr(handler, "cookiejar"):
            return handler.cookiejar
    raise SystemExit("the visitor keeps no cookies")


def logged_out_elsewhere(base, root, visitor):
    """Another browser holding the same cookies logs out."""
    other = Visitor(base)
    for cookie in jar(visitor):
        jar(other).set_cookie(cookie)
    other.get("page=DBIndexLogin&_System=Login&_Logout=1")


def session_file_removed(base, root, visitor):
    """The session's file goes, as the sweep of expired sessions takes it."""
    folder = os.path.join(root, "tva", "session")
    ids = {cookie.value for cookie in jar(visitor)}
    removed = [name for name in os.listdir(folder) if name in ids]
    expect(removed, "no session file of the visitor's cookies in %r" % os.listdir(folder))
    for name in removed:
        os.remove(os.path.join(folder, name))


def records(owner, did, fid):
    """{record number: its body} of the library, by the CSV export."""
    download = owner.get("page=DBExportCSV&ct=1&Step=file&DID=%d&RNumber=1&%d=1" % (did, fid))
    rows = csv.reader(io.StringIO(download["text"], newline=""))
    return {int(row[0]): row[1] for row in rows if row and row[0].isdigit()}


def is_login_page(answer):
    return answer["status"] == 200 and 'id="DBLogin"' in answer["text"] and code_of(answer) in ("", "0")


def plain(text):
    return text.replace("\r\n", "\n")


def main():
    base, root = sys.argv[1:3]
    admin = install(base, [("hanako", "hanako-pw"), ("jiro", "jiro-pw")])
    owner = Visitor(base)
    owner.login("hanako", "hanako-pw")
    did = create_library(owner, "requests", [("title", "String"), ("body", "Text")])
    fids = {name: fid for fid, _, name, _ in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])}
    # She adds; other users only read.
    ids = user_ids(admin)
    give_entry(owner, did, ids["hanako"])
    set_rights(owner, did, ids["hanako"], ["Read", "Write", "Create", "Delete"])
    set_rights(owner, did, "User", ["Read"])

    # Guests kept out (every guest is sent to log in), then let in (a guest is sent to log in by
    # the library's right to add).
    for ending, guests in ((logged_out_elsewhere, "1"), (session_file_removed, "")):
        answer = admin.post({"page": "DBAdminCreate", "CSRFTicket": ticket_of(admin, "page=DBAdminCreate"), "rw": "db",
                             "op": "guests", "DenyAnonymous": guests})
        expect("saved=1" in answer["location"], "guests were not set: %r" % code_of(answer))
        what = ending.__doc__.split(":")[0].strip().rstrip(".")
        what += ", guests kept out" if guests else ", guests let in"
        her = Visitor(base)
        her.login("hanako", "hanako-pw")
        before = records(owner, did, fids["body"])
        form = form_fields(her.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
        typed = {str(fids["title"]): "after %s" % ending.__name__, str(fids["body"]): BODY}
        ending(base, root, her)
        sent = her.post([[name, typed.get(name, value)] for name, value in form])
        expect(is_login_page(sent), "%s: the form answered %r" % (what, code_of(sent) or sent["location"]))
        words = re.search(r'<p class="tv-error" id="tv_formnotsaved"[^>]*>([^<]*)</p>', sent["text"])
        expect(words is not None and NOT_SAVED in words.group(1), "%s: the login page does not say the form was not saved" % what)
        expect(records(owner, did, fids["body"]) == before, "%s: the form sent without a session saved a record" % what)
        login = form_fields(sent["text"], "DBLogin")

        def log_in(account, password, visitor=her):
            values = {"_Account": account, "Password": password}
            return visitor.post([[name, values.get(name, value)] for name, value in login])

        # The wrong way back: a wrong password, or a user who may not add logging in with the
        # form (sent from his browser), saves nothing.
        if ending is logged_out_elsewhere:
            wrong = log_in("hanako", "not-her-pw")
            expect(code_of(wrong) == "10101", "a wrong password answered %r" % code_of(wrong))
            other = Visitor(base)
            carried = form_fields(other.post([[name, typed.get(name, value)] for name, value in form])["text"], "DBLogin")
            values = {"_Account": "jiro", "Password": "jiro-pw"}
            refused = other.post([[name, values.get(name, value)] for name, value in carried])
            expect(code_of(refused) == "13724", "a user who may not add answered %r" % code_of(refused))
            expect(records(owner, did, fids["body"]) == before, "a refused login saved the carried form")
        back = log_in("hanako", "hanako-pw")
        expect(back["status"] == 200 and not code_of(back) and 'id="tv_relogin"' in back["text"],
               "%s: the login answered %r" % (what, code_of(back) or back["text"][-400:]))
        shown = dict(form_fields(back["text"], "tv_recordform"))
        expect(plain(shown.get(str(fids["body"]), "")) == plain(BODY),
               "%s: the form after the login holds %r" % (what, shown.get(str(fids["body"]), "")[:80]))
        expect(records(owner, did, fids["body"]) == before, "%s: the login saved the form" % what)
        saved = her.post(form_fields(back["text"], "tv_recordform"))
        rid = number_in(saved["location"], "RID")
        expect(rid is not None and "saved=1" in saved["location"], "%s: the form saved %r" % (what, code_of(saved)))
        after = records(owner, did, fids["body"])
        expect(sorted(after) == sorted(list(before) + [rid or 0]), "%s: the records are %r" % (what, sorted(after)))
        expect(plain(after.get(rid or 0, "")) == plain(BODY), "%s: the record holds %d characters, not the %d typed" %
               (what, len(after.get(rid or 0, "")), len(BODY)))

    # A comment sent after its session ended comes back in its box (guests kept out).
    admin.post({"page": "DBAdminCreate", "CSRFTicket": ticket_of(admin, "page=DBAdminCreate"), "rw": "db",
                "op": "guests", "DenyAnonymous": "1"})
    comments = owner.post({"page": "DBCommentSettings", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did,
                           "op": "valid"})
    rid = max(records(owner, did, fids["body"]), default=0)
    her = Visitor(base)
    her.login("hanako", "hanako-pw")
    form = form_fields(her.get("page=DBRecord&DID=%d&RID=%d" % (did, rid))["text"], "cm_addform")
    if form:
        session_file_removed(base, root, her)
        note = "\u78ba\u8a8d\u3057\u307e\u3057\u305f\r\n& <ok>"
        sent = her.post([[name, note if name == "NewComment" else value] for name, value in form])
        expect(is_login_page(sent) and 'id="tv_formnotsaved"' in sent["text"], "the comment answered %r" % code_of(sent))
        values = {"_Account": "hanako", "Password": "hanako-pw"}
        back = her.post([[name, values.get(name, value)] for name, value in form_fields(sent["text"], "DBLogin")])
        box = dict(form_fields(back["text"], "cm_addform")).get("NewComment", "")
        expect(plain(box) == plain(note) and 'id="cm_relogin"' in back["text"],
               "the comment box after the login holds %r" % box)
    else:
        expect(False, "comments could not be switched on: %r" % code_of(comments))
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
