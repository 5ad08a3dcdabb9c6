"""The shared login set by the administrator on DBAdminSettings, over HTTP from an empty program
directory: refused settings (no key, a key typed twice differently, a cookie name of the
program's own) change nothing; saved settings are shown back with the key kept behind its
placeholders, and a user who logs in gets the shared cookie of that name and domain; a save that
keeps the placeholders keeps the key; switched off, no shared cookie is given; typed settings are written back
as text. A user without an account is pointed out.

    common_auth_http.py BASE_URL

BASE_URL is lighttpd's root (the program answers at BASE_URL/db) on an empty program directory.
Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import os
import re
import sys
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint  # noqa: E402
from field_pages_http import Visitor, code_of, expect, failures, form_fields, install  # noqa: E402

FORM = "tv_commonauthform"


def shown(admin):
    """(the line of the name and domain in use, the section's form as a browser sends it)."""
    text = lint(admin.get("page=DBAdminSettings")["text"], "DBAdminSettings")
    now = re.search(r'<p id="tv_commonauthnow">(.*?)</p>', text, re.S)
    return (now.group(1) if now else None), dict(form_fields(text, FORM)), text


def send(admin, **typed):
    """The section's form as shown with these fields typed over (None leaves a field out)."""
    _, form, _ = shown(admin)
    form.update(typed)
    return admin.post({k: v for k, v in form.items() if v is not None})


def login_cookies(base, account, password):
    """The Set-Cookie lines of a login through the login form."""
    visitor = Visitor(base)
    ticket = re.search(r'name="CSRFTicket" value="([^"]*)"', visitor.get("page=DBLogin")["text"]).group(1)
    data = urllib.parse.urlencode({"page": "DBIndex", "_System": "Login", "_Login": "1", "_Account": account,
                                   "Password": password, "CSRFTicket": ticket}).encode()
    try:
        response = visitor.opener.open(urllib.request.Request(visitor.base, data=data))
    except urllib.error.HTTPError as error:
        response = error
    return response.headers.get_all("Set-Cookie") or []


def shared_cookie(cookies, name):
    return [c for c in cookies if c.startswith(name + "=")]


def main():
    base = sys.argv[1]
    admin = install(base, [("akira", "akira-pw")])
    now, form, text = shown(admin)
    expect(now == "クッキーの名前: MZ_ENWVDJBI / ドメイン: ", "before any setting: %r" % now)
    expect("Enable" not in form and form.get("Password") == "" and form.get("Mode") == "1",
           "the form before any setting: %r" % form)
    expect('id="tv_commonauthnoaccount"' not in text, "a user without an account pointed out while none is")
    expect(shared_cookie(login_cookies(base, "akira", "akira-pw"), "MZ_ENWVDJBI") == [],
           "a shared cookie before the shared login is on")

    wanted = {"Enable": "1", "Mode": "1", "Password": "team-key", "Retype": "team-key", "Expire": "30",
              "Domain": "example.com", "CookieName": "TEAM_AUTH"}
    refused = [
        ("no key", {"Password": "", "Retype": ""}, "10204"),
        ("a key of blanks", {"Password": "  ", "Retype": "  "}, "10204"),
        ("two different keys", {"Retype": "other-key"}, "10203"),
        ("a cookie name of the program's own", {"CookieName": "ssid"}, "10206"),
    ]
    for what, typed, code in refused:
        answer = send(admin, **dict(wanted, **typed))
        expect(answer["location"] == "" and code_of(answer) == code,
               "%s: %r, not %s" % (what, code_of(answer) or answer["location"], code))
    now, form, _ = shown(admin)
    expect(now == "クッキーの名前: MZ_ENWVDJBI / ドメイン: " and "Enable" not in form,
           "refused settings changed something: %r %r" % (now, form))

    answer = send(admin, **wanted)
    expect("saved=commonauth" in answer["location"], "not saved: %r" % (code_of(answer) or answer["text"][:300]))
    now, form, _ = shown(admin)
    expect(now == "クッキーの名前: TEAM_AUTH / ドメイン: example.com", "after saving: %r" % now)
    expect(form.get("Enable") == "1" and form.get("Mode") == "1" and form.get("Expire") == "30" and
           form.get("CookieName") == "TEAM_AUTH" and form.get("Domain") == "domain=example.com",
           "the form after saving: %r" % form)
    expect(form.get("Password") == "***************" and form.get("Retype") == "---------------",
           "the key is not kept behind placeholders: %r" % form)
    given = shared_cookie(login_cookies(base, "akira", "akira-pw"), "TEAM_AUTH")
    expect(len(given) == 1 and "domain=.example.com" in given[0].lower(), "the login's shared cookie: %r" % given)

    # Saved as shown (placeholders) with another lifetime: the key stays.
    answer = send(admin, Expire="60")
    expect("saved=commonauth" in answer["location"], "placeholders refused: %r" % code_of(answer))
    expect(shown(admin)[1].get("Expire") == "60", "the lifetime not changed")
    expect(len(shared_cookie(login_cookies(base, "akira", "akira-pw"), "TEAM_AUTH")) == 1,
           "the key was lost by a save with the placeholders")

    # Switched off: no shared cookie.
    answer = send(admin, Enable=None)
    expect("saved=commonauth" in answer["location"], "not switched off: %r" % code_of(answer))
    expect("Enable" not in shown(admin)[1], "still shown as on")
    expect(shared_cookie(login_cookies(base, "akira", "akira-pw"), "TEAM_AUTH") == [],
           "a shared cookie after switching off")

    # What the administrator typed is written back as text, not as markup.
    typed = 'T"<i>x'
    answer = send(admin, CookieName=typed, Enable=None)
    expect("saved=commonauth" in answer["location"], "a cookie name with markup: %r" % code_of(answer))
    now, form, text = shown(admin)
    expect(form.get("CookieName") == typed and "<i>" not in text, "the cookie name written back as %r" % now)

    # A user without an account cannot use the shared login, and the section says so.
    user = dict(form_fields(admin.get("page=DBAdminUserEdit")["text"], "tv_userform"))
    user.update({"Name": "nameless", "Account": "", "Password": "nl-pw", "Retype": "nl-pw"})
    answer = admin.post(user)
    expect("added=" in answer["location"], "a user without an account not added: %r" % code_of(answer))
    expect('id="tv_commonauthnoaccount"' in shown(admin)[2], "a user without an account not pointed out")


if __name__ == "__main__":
    main()
    print("\n".join(failures) if failures else "ok")
    sys.exit(1 if failures else 0)
