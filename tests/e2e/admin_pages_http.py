"""The administrator's pages over HTTP: the password set on the first visit's page, then every
administration page and POST refused to a visitor without the administrator's cookie, and the
users pages' refusals leaving the users as they were; a user renamed with the password boxes left
empty keeps the password, and no empty password is taken; the administration's library item leads
somewhere on a fresh installation.

    admin_pages_http.py BASE_URL ACCOUNT

BASE_URL is lighttpd's root on an empty program directory (a fresh installation without an
administrator's password); ACCOUNT is the one user the administrator adds through the pages.
Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from field_pages_http import Visitor, code_of, expect, failures, form_fields, install  # noqa: E402

ADMIN_PAGES = ["page=DBAdmin", "page=DBAdminPassword", "page=DBAdminUsers", "page=DBAdminUserEdit",
               "page=DBAdminUserEdit&ID=%(user)s", "page=DBAdminUserDelete&ID=%(user)s", "page=DBAdminCreate"]


def ticket_of(visitor, query):
    found = re.search(r'name="CSRFTicket" value="([^"]*)"', visitor.get(query)["text"])
    return found.group(1) if found else ""


def users(visitor):
    text = visitor.get("page=DBAdminUsers")["text"]
    return re.findall(r'<td class="tv-uid">(\d+)</td><td class="tv-username">[^<]*</td><td class="tv-account">([^<]*)</td>'
                      r'<td class="tv-mail">([^<]*)</td>', text)


def logs_in(base, account, password):
    visitor = Visitor(base)
    visitor.login(account, password)
    return 'id="tv_hlogout"' in visitor.get("page=DBIndex")["text"]


def renamed(base, admin, user, account):
    """The user's form sent as it opens, with another name: the password stays; typed twice it
    changes."""
    query = "page=DBAdminUserEdit&ID=%s" % user
    form = form_fields(admin.get(query)["text"], "tv_userform")
    expect(dict(form).get("Password") == "" and dict(form).get("Retype") == "", "the form opens with %r" % form)
    answer = admin.post([[n, "renamed " + account if n == "Name" else v] for n, v in form])
    expect("modified=" in answer["location"], "the rename answered %r" % (code_of(answer) or answer["text"][:200]))
    expect(("renamed " + account) in admin.get("page=DBAdminUsers")["text"], "the user was not renamed")
    expect(logs_in(base, account, account + "-pw"), "the old password does not log in after a rename")
    expect(not logs_in(base, account, ""), "an empty password logs in after a rename")
    form = form_fields(admin.get(query)["text"], "tv_userform")
    typed = {"Password": "new-pw", "Retype": "new-pw"}
    answer = admin.post([[n, typed.get(n, v)] for n, v in form])
    expect("modified=" in answer["location"], "the new password answered %r" % (code_of(answer) or answer["text"][:200]))
    expect(logs_in(base, account, "new-pw") and not logs_in(base, account, account + "-pw"),
           "a password typed twice did not replace the old one")


def library_item(base, admin):
    """Guests refused (as installed here), the administrator is a guest to library pages: the
    item sends to the users' login, which is there to use, and not to the library form."""
    text = admin.get("page=DBAdmin")["text"]
    item = re.search(r'<li id="tv_addlib">(.*?)</li>', text, re.S)
    expect(item is not None and "DBDatabaseAdd" not in text, "the item offers a form the administrator cannot use")
    link = re.search(r'href="[^"]*\?page=(DBLogin)"', item.group(1) if item else "")
    expect(link is not None, "the item does not lead to the login: %r" % (item.group(1) if item else text[:300]))
    shown = admin.get("page=DBLogin")
    expect(shown["status"] == 200 and 'name="_Account"' in shown["text"], "the login the item leads to: %r" % shown["text"][:300])


def main():
    base, account = sys.argv[1:3]
    admin, visitor = Visitor(base), Visitor(base)

    # Before a password exists every administration page, and the administrator's login, shows
    # the first visit's form and nothing of the administration; a retyped password that differs
    # is refused, the pair that agrees is kept and lets its setter in.
    for query in ADMIN_PAGES + ["page=DBLoginAdmin"]:
        shown = visitor.get(query % {"user": "1"})
        expect('id="tv_firstform"' in shown["text"] and "tv_adduser" not in shown["text"] and
               "tv_passwordform" not in shown["text"], "%s: before the first password: %r" % (query, shown["text"][:300]))
    login = visitor.post({"page": "DBAdmin", "_System": "Admin", "Password": "guess",
                          "CSRFTicket": ticket_of(visitor, "page=DBLoginAdmin")})
    expect('id="tv_firstform"' in login["text"], "the administrator's login without a password: %r" % login["text"][:300])
    form = form_fields(admin.get("page=DBAdmin")["text"], "tv_firstform")
    refused = admin.post([f if f[0] not in ("Password", "Retype") else [f[0], "one-" + f[0]] for f in form])
    expect(code_of(refused) == "10203", "a differing retype answered %r" % code_of(refused))
    refused = admin.post([f if f[0] not in ("Password", "Retype") else [f[0], ""] for f in form])
    expect(code_of(refused) == "10106", "an empty first password answered %r" % code_of(refused))
    install(base, [(account, account + "-pw")], admin=admin)
    before = users(admin)
    expect([u[1] for u in before] == [account], "users: %r" % before)
    user = before[0][0] if before else "0"

    # A visitor without the administrator's cookie sees the administrator's login on every
    # administration page, and none of its POSTs changes anything, ticket or not.
    for query in ADMIN_PAGES:
        shown = visitor.get(query % {"user": user})
        # The administrator's login form carries a form key; no other form of the page may.
        rest = re.sub(r'<form[^>]*id="DBLoginAdmin".*?</form>', "", shown["text"], flags=re.S)
        expect('name="_System" value="Admin"' in shown["text"] and "CSRFTicket" not in rest,
               "%s: shown to a visitor who is no administrator" % query)
    ticket = ticket_of(visitor, "page=DBDatabaseAdd")
    forged = [
        {"page": "DBAdminPassword", "Password": "taken-pw", "Retype": "taken-pw"},
        {"page": "DBAdminUserEdit", "rw": "of", "Name": "intruder", "Account": "intruder", "Password": "in-pw",
         "Retype": "in-pw"},
        {"page": "DBAdminUserEdit", "rw": "of", "ID": user, "Name": "renamed", "Account": account, "Mail": "x@example.com",
         "Password": "in-pw", "Retype": "in-pw"},
        {"page": "DBAdminUserDelete", "rw": "of", "ID": user},
        {"page": "DBAdminCreate", "rw": "db", "Create": "1"},
    ]
    for form in forged:
        answer = visitor.post(dict(form, CSRFTicket=ticket))
        expect(answer["location"] == "", "%s: a visitor's POST was redirected as if it had worked" % form["page"])
    expect(users(admin) == before, "a visitor's POSTs changed the users: %r" % users(admin))
    relogin = Visitor(base)
    relogin.post({"page": "DBAdmin", "_System": "Admin", "Password": "kanri-pw",
                  "CSRFTicket": ticket_of(relogin, "page=DBAdmin")})
    expect("DBAdminUsers" in relogin.get("page=DBAdmin")["text"], "the administrator's password was changed by a visitor")

    # The users pages' refusals: a second user with the same account (13771), an empty name
    # (10204), a user who is not there (501).
    ticket = ticket_of(admin, "page=DBAdminUserEdit")
    refusals = [
        ({"Name": "double", "Account": account, "Password": "pw-pw", "Retype": "pw-pw"}, "13771"),
        ({"Name": "  ", "Account": "blank", "Password": "pw-pw", "Retype": "pw-pw"}, "10204"),
        ({"ID": "999", "Name": "nobody", "Account": "nobody", "Password": "pw-pw", "Retype": "pw-pw"}, "501"),
        ({"Name": "empty", "Account": "empty", "Password": "", "Retype": ""}, "10106"),
        ({"ID": user, "Name": account, "Account": account, "Password": "", "Retype": "only-once"}, "10106"),
        ({"ID": user, "Name": account, "Account": account, "Password": "only-once", "Retype": ""}, "10203"),
    ]
    for fields, code in refusals:
        answer = admin.post(dict({"page": "DBAdminUserEdit", "rw": "of", "CSRFTicket": ticket}, **fields))
        expect(answer["location"] == "" and code_of(answer) == code,
               "%r: answered %r, not %s" % (fields, code_of(answer) or answer["location"], code))
    expect(users(admin) == before, "refused user forms changed the users: %r" % users(admin))
    password = ticket_of(admin, "page=DBAdminPassword")
    answer = admin.post({"page": "DBAdminPassword", "CSRFTicket": password, "Password": "", "Retype": ""})
    expect(code_of(answer) == "10106", "an empty administrator's password answered %r" % code_of(answer))
    renamed(base, admin, user, account)
    library_item(base, admin)

    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
