"""The pages of accounts over HTTP, from an empty program directory: groups made, changed and
deleted; a user's groups changed; users and groups imported from CSV files; the installation's
settings saved and read back; a user's own password change; the pages a run-out password leads
to; the help without a session; the top page's login; every user deleted after a confirmation.
Every refusal leaves what is stored as it was.

    account_pages_http.py BASE_URL PROGRAM_DIR

BASE_URL is lighttpd's root on an empty program directory PROGRAM_DIR, whose `db` is the test
build that reads its clock shift from PROGRAM_DIR/clock-shift. Prints "ok" and exits 0, or prints
what failed and exits 1.
"""
import html
import os
import re
import sys
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint  # noqa: E402
from field_pages_http import Visitor, code_of, expect, failures, form_fields, install  # noqa: E402
from import_pages_http import csv_bytes, read_back  # noqa: E402
from record_copy_pages_http import multipart  # noqa: E402

DAY = 86400
SALES, DEVELOPMENT = "\u55b6\u696d", "\u958b\u767a"  # the first two groups


def shown(visitor, query):
    answer = visitor.get(query)
    expect(answer["status"] == 200 and not code_of(answer), "%s answered %r" % (query, code_of(answer)))
    lint(answer["text"], query)
    return answer["text"]


def refused(answer, code, what):
    expect(answer["location"] == "" and code_of(answer) == code,
           "%s: answered %r %r, not %s" % (what, answer["location"], code_of(answer), code))


def done(answer, mark, what):
    expect(mark in answer["location"],
           "%s: answered %r %r" % (what, answer["location"], code_of(answer) or answer["text"][:200]))


def spans(cell):
    return [html.unescape(text) for text in re.findall(r'<span class="tv-nobr">([^<]*)</span>', cell)]


def groups(admin):
    """[(id, name, key, [member names])] of the groups page."""
    rows = re.findall(r'<tr><td class="tv-gid">(\d+)</td><td class="tv-groupname">([^<]*)</td><td class="tv-key">([^<]*)</td>'
                      r'<td class="tv-members">(.*?)</td>', shown(admin, "page=DBAdminGroups"), re.S)
    return [(int(g), html.unescape(n), html.unescape(k), spans(ms)) for g, n, k, ms in rows]


def users(admin):
    """{account: (id, name, mail, [group names])} of the users page."""
    rows = re.findall(r'<td class="tv-uid">(\d+)</td><td class="tv-username">([^<]*)</td><td class="tv-account">([^<]*)</td>'
                      r'<td class="tv-mail">([^<]*)</td><td class="tv-groups">(.*?)</td>', shown(admin, "page=DBAdminUsers"), re.S)
    return {html.unescape(a): (int(u), html.unescape(n), html.unescape(m), spans(gs)) for u, n, a, m, gs in rows}


def enter_admin(base, password):
    """A new visitor through the administrator's login: (the visitor, the login's answer)."""
    visitor = Visitor(base)
    found = re.search(r'name="CSRFTicket" value="([^"]*)"', visitor.get("page=DBLoginAdmin")["text"])
    answer = visitor.post({"page": "DBAdmin", "_System": "Admin", "Password": password,
                           "CSRFTicket": found.group(1) if found else ""})
    return visitor, answer


def logged_in(text):
    """Whether the page's header offers the user's logout (a guest is offered the login)."""
    return 'id="tv_hlogout"' in text


def logs_in(base, account, password):
    visitor = Visitor(base)
    visitor.login(account, password)
    return visitor if logged_in(visitor.get("page=DBIndex")["text"]) else None


def post_form(visitor, query, form_id, changes, drop=(), page=None):
    """The form as the page shows it (page: its text, when another page was shown in its place),
    with changes made and the names of drop left out."""
    text = page if page is not None else shown(visitor, query)
    fields = [f for f in form_fields(text, form_id) if f[0] not in changes and f[0] not in drop]
    return visitor.post(fields + [[name, value] for name, value in changes.items()])


def group_pages(admin):
    for name, key in ((SALES, "S1"), (DEVELOPMENT, "D1"), ("temp", "")):
        done(post_form(admin, "page=DBAdminGroups", "tv_addform", {"Name": name, "GGFK": key}), "added=", "group %s" % key)
    made = groups(admin)
    expect([(n, k, m) for _, n, k, m in made] == [(SALES, "S1", []), (DEVELOPMENT, "D1", []), ("temp", "", [])],
           "groups made: %r" % made)
    ids = {n: g for g, n, _, _ in made}
    refused(post_form(admin, "page=DBAdminGroups", "tv_addform", {"Name": "again", "GGFK": "S1"}), "13796", "a taken key")
    refused(post_form(admin, "page=DBAdminGroups", "tv_addform", {"Name": " \u3000", "GGFK": "E1"}), "10204", "a blank name")
    query = "page=DBAdminGroups&ID=%d" % ids[DEVELOPMENT]
    refused(post_form(admin, query, "tv_groupform", {"GGFK": "S1"}), "13796", "a group changed to a taken key")
    expect(groups(admin) == made, "refused groups changed the groups: %r" % groups(admin))
    done(post_form(admin, query, "tv_groupform", {"Name": DEVELOPMENT + "2", "GGFK": "D2"}), "modified=1", "group changed")
    expect(form_fields(shown(admin, query), "tv_groupform")[-2:] == [["Name", DEVELOPMENT + "2"], ["GGFK", "D2"]],
           "the changed group reads back as %r" % form_fields(shown(admin, query), "tv_groupform"))
    asked = shown(admin, "page=DBAdminGroups&ask=delete&ID=%d" % ids["temp"])
    expect('id="tv_groupname">temp<' in asked, "the deletion does not name the group")
    done(admin.post(form_fields(asked, "tv_deleteform")), "deleted=1", "group deleted")
    expect([n for _, n, _, _ in groups(admin)] == [SALES, DEVELOPMENT + "2"],
           "groups after the deletion: %r" % groups(admin))
    return {SALES: ids[SALES], DEVELOPMENT: ids[DEVELOPMENT]}


def membership(admin, base, group_ids):
    """taro's groups added and removed on his page, his other settings kept."""
    taro = users(admin)["taro"][0]
    query = "page=DBAdminUserEdit&ID=%d" % taro
    form = form_fields(shown(admin, query), "tv_groupform")
    both = form + [["AddGroup", "1"], ["AID", str(group_ids[SALES])], ["AID", str(group_ids[DEVELOPMENT])]]
    done(admin.post(both), "groups=1", "groups added")
    expect(users(admin)["taro"][3] == [SALES, DEVELOPMENT + "2"],
           "taro's groups after the addition: %r" % (users(admin)["taro"],))
    text = shown(admin, query)
    expect(re.findall(r'<option value="(\d+)">', text) == [str(group_ids[SALES]), str(group_ids[DEVELOPMENT])],
           "the page does not list taro's groups to remove")
    # Sent with the boxes of both lists chosen, only the pressed button's list counts.
    fields = form_fields(text, "tv_groupform") + [["RemoveGroup", "1"], ["RID", str(group_ids[SALES])],
                                                  ["AID", str(group_ids[SALES])]]
    done(admin.post(fields), "groups=1", "group removed")
    expect(users(admin)["taro"][3] == [DEVELOPMENT + "2"], "taro's groups after the removal: %r" % (users(admin)["taro"],))
    members = {n: m for _, n, _, m in groups(admin)}
    expect(members == {SALES: [], DEVELOPMENT + "2": ["taro"]}, "the groups page shows the members %r" % members)
    # The user's own form, sent back with a password, keeps his groups.
    done(post_form(admin, query, "tv_userform", {"Password": "taro-pw", "Retype": "taro-pw", "Mail": "taro@example.com"}),
         "modified=", "taro changed")
    expect(users(admin)["taro"][2:] == ("taro@example.com", [DEVELOPMENT + "2"]),
           "taro after his form: %r" % (users(admin)["taro"],))
    expect(logs_in(base, "taro", "taro-pw") is not None, "taro's password changed with his groups")


def import_pages(admin, base):
    taro = users(admin)["taro"][0]
    group_file = csv_bytes([["", "\u7dcf\u52d9", "G-SOUMU"], ["\u7d4c\u7406", "G-KEIRI"], ["999"]])
    user_file = csv_bytes([
        ["", "\u5c71\u7530 \u82b1\u5b50", "yamada", "yamada@example.com", "ya-pw", "\u7dcf\u52d9", "\u7d4c\u7406"],
        ["", "\u9234\u6728, \u4e00\u90ce \"\u73ed\u9577\"", "suzuki", "", "su-pw", "\u65b0\u3057\u3044\u73ed"],
        [str(taro), "\u592a\u90ce", "taro", "taro@example.org", "*"],
    ])
    ticket = admin.ticket()
    before = users(admin), groups(admin)
    bad_users = csv_bytes([["", "\u4e8c\u4eba\u76ee", "hanako", "", "x"]])
    bad_groups = csv_bytes([["", "\u91cd\u8907", "S1"]])
    form = [("page", "DBAdminUserImport"), ("CSRFTicket", ticket), ("rw", "of"), ("op", "import")]
    for files, code, what in (({"User": ("u.csv", bad_users)}, "13771", "a taken account"),
                              ({"Group": ("g.csv", bad_groups), "User": ("u.csv", user_file)}, "13796",
                               "a taken group key")):
        refused(multipart(admin, form, files), code, what)
    expect((users(admin), groups(admin)) == before, "refused imports changed the users or groups")
    answer = multipart(admin, form, {"Group": ("groups.csv", group_file), "User": ("users.csv", user_file)})
    done(answer, "imported=1", "the import")
    # What python reads from the same files is what the pages list.
    read_groups = read_back(group_file)
    read_users = read_back(user_file)
    listed_groups = {n: k for _, n, k, _ in groups(admin)}
    for row in read_groups:
        if len(row) > 1:
            name, key = (row[1], row[2]) if row[0] == "" else (row[0], row[1])
            expect(listed_groups.get(name) == key, "group %r imported as %r" % (name, listed_groups.get(name)))
    expect("999" not in listed_groups and len(listed_groups) == 5, "the groups after the import: %r" % listed_groups)
    listed = users(admin)
    for row in read_users:
        name, account, mail = row[1:4]
        # A row without group cells leaves the user's groups as they were.
        named = row[5:] if len(row) > 5 else before[0].get(account, (0, "", "", []))[3]
        expect(listed.get(account, (0,))[1:] == (name, mail, named),
               "user %r imported as %r" % (account, listed.get(account)))
    expect(listed["taro"][0] == taro, "taro's row made another user")
    expect(logs_in(base, "yamada", "ya-pw") is not None and logs_in(base, "taro", "taro-pw") is not None,
           "the imported passwords do not log in")


def settings_pages(admin):
    query = "page=DBAdminSettings"

    def save(form_id, changes, op, drop=()):
        done(post_form(admin, query, form_id, changes, drop), "saved=" + op, "settings %s" % op)

    def read(form_id):
        return dict(form_fields(shown(admin, query), form_id))

    save("tv_loginform", {"LoginMethod": "Group"}, "login")
    expect(read("tv_loginform").get("LoginMethod") == "Group", "the login method reads back as %r" % read("tv_loginform"))
    save("tv_guestsform", {"DenyAnonymous": "1"}, "guests")
    expect(read("tv_guestsform").get("DenyAnonymous") == "1", "guests are not turned away")
    password = {"PasswordLimitLength": "6", "PasswordLimit": "1", "PasswordLimitValue": "30", "PasswordLimitNotice": "1",
                "PasswordLimitNoticeValue": "5"}
    refused(post_form(admin, query, "tv_passwordform", dict(password, PasswordLimitValue="")), "10201",
            "a lifetime without days")
    expect(read("tv_passwordform").get("PasswordLimit") is None, "a refused lifetime was stored")
    save("tv_passwordform", password, "password")
    got = read("tv_passwordform")
    expect({k: got.get(k) for k in password} == password, "the password rules read back as %r" % got)
    save("tv_schemeform", {"Name": " notes ", "Desc": "\u30e1\u30e2"}, "schemeadd")
    for name, code in (("HTTP", "13708"), ("NOTES", "13708"), ("1abc", "10201"), ("", "10204")):
        refused(post_form(admin, query, "tv_schemeform", {"Name": name, "Desc": "x"}), code, "scheme %r" % name)
    text = shown(admin, query)
    expect(re.findall(r'<td class="tv-scheme">([^<]*)</td>', text) == ["notes"] and 'value="\u30e1\u30e2"' in text,
           "the schemes read back wrong")
    scheme = re.search(r'name="op" value="schememodify">\s*<input type="hidden" name="ID" value="(\d+)">', text).group(1)
    done(admin.post({"page": "DBAdminSettings", "CSRFTicket": admin.ticket(), "rw": "db", "op": "schememodify", "ID": scheme,
                     "Desc": "\u65b0"}), "saved=schememodify", "scheme changed")
    expect('class="tv-schemedesc" name="Desc" size="30" value="\u65b0"' in shown(admin, query),
           "the scheme's description is not changed")
    done(admin.post({"page": "DBAdminSettings", "CSRFTicket": admin.ticket(), "rw": "db", "op": "schemedelete", "ID": scheme}),
         "saved=schemedelete", "scheme deleted")
    expect("tv-scheme\"" not in shown(admin, query), "the scheme is still listed")
    ids = sorted(u[0] for u in users(admin).values())
    refused(post_form(admin, query, "tv_supportusersform", {str(i): "1" for i in ids[:3]}), "13770", "three support users")
    save("tv_supportusersform", {str(i): "1" for i in ids[:2]}, "supportusers")
    expect(sorted(k for k in read("tv_supportusersform") if k.isdigit()) == sorted(str(i) for i in ids[:2]),
           "the support users read back as %r" % read("tv_supportusersform"))
    refused(post_form(admin, query, "tv_supportinfoform", {"Name": "\u3000 "}), "10204", "a blank support name")
    save("tv_supportinfoform", {"Name": " \u60c5\u5831\u8ab2 ", "Yomi": "\u3058\u3087\u3046\u307b\u3046"}, "supportinfo")
    got = read("tv_supportinfoform")
    expect((got.get("Name"), got.get("Yomi")) == ("\u60c5\u5831\u8ab2", "\u3058\u3087\u3046\u307b\u3046"),
           "the support reads back as %r" % got)
    save("tv_searchform", {"InvalidLibrarySearch": "1"}, "search")
    expect(read("tv_searchform").get("InvalidLibrarySearch") == "1", "the library search is still on")
    expect("tv_rowsform" not in shown(admin, query), "the rows are offered without a user's login")
    admin.login("hanako", "hana-pw")
    save("tv_rowsform", {"Rows": "30"}, "rows")
    expect(read("tv_rowsform").get("Rows") == "30", "the rows read back as %r" % read("tv_rowsform"))
    refused(post_form(admin, query, "tv_logform", {"Year": "2024", "Month": "2", "Day": "30"}), "10401", "an invalid date")
    save("tv_logform", {"Year": "2020", "Month": "1", "Day": "1"}, "log")
    # Who may enter the administration: the administrator's own user (hanako) must stay among
    # them; with the login method "Group" one of them must be in a group (taro).
    ids = users(admin)
    save("tv_adminsform", {str(ids["hanako"][0]): "1", str(ids["taro"][0]): "1"}, "admins", drop=("All", "User", "Guest"))
    chosen = sorted(k for k in read("tv_adminsform") if k.isdigit() or k in ("All", "User", "Guest"))
    expect(chosen == sorted([str(ids["hanako"][0]), str(ids["taro"][0])]), "the administrators read back as %r" % chosen)
    fields = [f for f in form_fields(shown(admin, query), "tv_adminsform") if not f[0].isdigit()]
    refused(admin.post(fields), "13772", "no administrator")
    refused(post_form(admin, query, "tv_adminsform", {str(ids["hanako"][0]): "1"}, drop=[str(ids["taro"][0])]), "13788",
            "no administrator in a group")
    save("tv_adminsform", {"All": "1"}, "admins", drop=[str(ids["hanako"][0]), str(ids["taro"][0])])
    expect(read("tv_adminsform").get("All") == "1", "everybody may not enter the administration again")


def password_pages(base):
    """DBPassword for a guest and for taro: the current password asked for, the rules kept."""
    expect('id="DBLogin"' in Visitor(base).get("page=DBPassword")["text"], "DBPassword does not ask a guest to log in")
    taro = logs_in(base, "taro", "taro-pw")
    if taro is None:
        expect(False, "taro does not log in")
        return
    shown(taro, "page=DBPassword")
    for old, new, code in (("wrong-pw", "taro-new", "10119"), ("", "taro-new", "10119"), ("taro-pw", "short", "10106")):
        refused(post_form(taro, "page=DBPassword", "tv_passwordform", {"OldPassword": old, "Password": new, "Retype": new}),
                code, "DBPassword %r %r" % (old, new))
    expect(logs_in(base, "taro", "taro-pw") is not None, "a refused change changed taro's password")
    done(post_form(taro, "page=DBPassword", "tv_passwordform", {"OldPassword": "taro-pw", "Password": "taro-new",
                                                                "Retype": "taro-new"}), "saved=1", "taro's change")
    expect(logged_in(taro.get("page=DBIndex")["text"]), "taro is logged out by his change")
    expect(logs_in(base, "taro", "taro-new") is not None and logs_in(base, "taro", "taro-pw") is None,
           "taro's new password does not replace the old one")


def expiry_pages(base, program_dir, admin):
    """With the clock run ahead: the notice, then a run-out password held until it is changed."""
    shift = os.path.join(program_dir, "clock-shift")
    with open(shift, "w") as f:
        f.write(str(26 * DAY))
    soon = Visitor(base)
    soon.login("yamada", "ya-pw")
    text = soon.get("page=DBIndex")["text"]
    expect('id="tv_notice"' in text and 'id="tv_daysleft">4<' in text, "the notice does not show: %r" % text[-800:])
    lint(text, "the notice")
    with open(shift, "w") as f:
        f.write(str(31 * DAY))
    held = Visitor(base)
    found = re.search(r'name="CSRFTicket" value="([^"]*)"', held.get("page=DBIndexLogin")["text"])
    login = held.post({"page": "DBIndex", "_System": "Login", "_Login": "1", "_Account": "hanako", "Password": "hana-pw",
                       "CSRFTicket": found.group(1) if found else ""})
    expect('id="tv_expired"' in login["text"], "the login with a run-out password: %r" % login["text"][-800:])
    lint(login["text"], "the run-out password's page")
    for query in ("page=DBIndex", "page=DBPassword", "page=DBView&DID=1"):
        expect('id="tv_expired"' in held.get(query)["text"], "%s opens with a run-out password" % query)
    help_text = held.get("page=DBHelp")["text"]
    expect('id="tv_helplogin"' in help_text and 'id="tv_expired"' not in help_text,
           "the help is held by the run-out password")
    def change(old, new):
        return post_form(held, None, "tv_passwordform", {"OldPassword": old, "Password": new, "Retype": new},
                         page=held.get("page=DBIndex")["text"])

    refused(change("nope-pw", "hana-new"), "10119", "a wrong current password")
    refused(change("hana-pw", "hana-pw"), "10108", "the same password again")
    expect('id="tv_expired"' in held.get("page=DBIndex")["text"], "a refused change let the user in")
    done(change("hana-pw", "hana-new"), "page=DBIndex", "the change")
    text = held.get("page=DBIndex")["text"]
    expect(logged_in(text) and 'id="tv_expired"' not in text, "the changed password does not let hanako in")
    expect(logs_in(base, "hanako", "hana-new") is not None, "the new password does not log in afterwards")

    # The administrator's password has run out as well: his pages hold until it is changed.
    chief, login = enter_admin(base, "kanri-pw")
    expect('id="tv_expired"' in login["text"], "the administrator's run-out password: %r" % login["text"][-800:])
    lint(login["text"], "the administrator's run-out password")
    expect('id="tv_expired"' in chief.get("page=DBAdminUsers")["text"], "the users page opens with a run-out password")
    form = form_fields(chief.get("page=DBAdminUsers")["text"], "tv_passwordform")
    changed = chief.post([f for f in form if f[0] not in ("Password", "Retype")] +
                         [["Password", "kanri-new"], ["Retype", "kanri-new"]])
    done(changed, "page=DBAdmin", "the administrator's change")
    expect("tv_groupslink" in chief.get("page=DBAdmin")["text"], "the changed password does not open the administration")
    os.remove(shift)


def help_and_login(base):
    request = urllib.request.Request(base + "/db?page=DBHelp")
    with urllib.request.urlopen(request) as response:
        text, cookies = response.read().decode("cp932"), response.headers.get_all("Set-Cookie") or []
    expect('id="tv_helplogin"' in text and not cookies, "the help for a guest: cookies %r" % cookies)
    lint(text, "the help")
    visitor = Visitor(base)
    text = shown(visitor, "page=DBIndexLogin")
    fields = [f for f in form_fields(text, "DBLogin") if f[0] not in ("_Account", "Password")]
    answer = visitor.post(fields + [["_Account", "suzuki"], ["Password", "su-pw"]])
    expect(logged_in(answer["text"]), "the top page's login does not log in: %r" % code_of(answer))
    text = shown(visitor, "page=DBIndexLogin")
    expect('id="tv_loginname">' in text and 'id="DBLogin"' not in text, "the top page's login after the login")
    top = shown(visitor, "page=DBIndex")
    expect('id="tv_changepassword"' in top and 'id="tv_help"' in top, "the top page does not link the password and the help")
    expect('id="tv_indexlogin"' in Visitor(base).get("page=DBIndex")["text"],
           "the top page does not offer a guest the login")


def delete_all(admin, base):
    asked = shown(admin, "page=DBAdminUserImport&ask=deleteall")
    expect('id="tv_confirm"' in asked, "deleting every user asks for no confirmation")
    expect(len(users(admin)) == 4, "deleting was asked for and something went already: %r" % users(admin))
    done(admin.post(form_fields(asked, "tv_deleteallform")), "deleted=1", "every user deleted")
    expect(users(admin) == {}, "users left: %r" % users(admin))
    expect(len(groups(admin)) == 5, "the groups went with the users")
    expect(logs_in(base, "yamada", "ya-pw") is None, "a deleted user still logs in")


def main():
    base, program_dir = sys.argv[1:3]
    admin = install(base, [("hanako", "hana-pw"), ("taro", "taro-pw")], guests=True)
    links = shown(admin, "page=DBAdmin")
    expect(all('id="%s"' % link in links for link in ("tv_groupslink", "tv_importlink", "tv_settingslink")),
           "the administration page does not link the new pages")
    group_ids = group_pages(admin)
    membership(admin, base, group_ids)
    import_pages(admin, base)
    help_and_login(base)
    settings_pages(admin)
    password_pages(base)
    expiry_pages(base, program_dir, admin)
    delete_all(enter_admin(base, "kanri-new")[0], base)
    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception:
        # What failed before the walk broke off tells more than the breaking point alone.
        print("\n".join(failures))
        raise
