"""Who may create libraries and folders, set by the administrator on DBAdminCreate, over HTTP from
an empty program directory: the administrator gives one user the right to create libraries (and
takes everybody else's away); that user sees the link and creates a library, the other is refused
with 13794 and is offered no form; a right narrowed to libraries refuses folders (13793); a group's
right is its members'; removing the user's entry refuses him again, and a post without the form key
changes nothing.

    create_rights_http.py BASE_URL

BASE_URL is lighttpd's root (the program answers at BASE_URL/db) on an empty program directory.
Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint  # noqa: E402
from field_pages_http import Visitor, code_of, create_library, expect, failures, form_fields, install  # noqa: E402


def user_ids(admin):
    """{name: id} of the users and groups ("グループ: " and its name) offered by the page's add form."""
    text = admin.get("page=DBAdminCreate")["text"]
    select = re.search(r'<select name="UID" id="tv_createuid".*?</select>', text, re.S).group(0)
    return {name: value for value, name in re.findall(r'<option value="(\d+)">([^<]*)</option>', select)}


def add_entry(admin, uid, who):
    form = form_fields(admin.get("page=DBAdminCreate")["text"], "tv_createadd")
    answer = admin.post([f for f in form if f[0] != "UID"] + [["UID", uid]])
    expect("saved=1" in answer["location"], "%s not added: %r" % (who, code_of(answer) or answer["text"][:300]))


def group_with(admin, name, user_id):
    """A group made on the groups page with the user put in it on his page."""
    form = form_fields(admin.get("page=DBAdminGroups")["text"], "tv_addform")
    admin.post([f for f in form if f[0] not in ("Name", "GGFK")] + [["Name", name], ["GGFK", ""]])
    gid = user_ids(admin).get("グループ: " + name)
    if gid is None:
        raise SystemExit("group %s not made" % name)
    form = form_fields(admin.get("page=DBAdminUserEdit&ID=%s" % user_id)["text"], "tv_groupform")
    answer = admin.post(form + [["AddGroup", "1"], ["AID", gid]])
    if "groups=1" not in answer["location"]:
        raise SystemExit("not put in group %s: %r" % (name, code_of(answer)))
    return gid


def rows(admin):
    """{key: (folder box checked, library box checked)} of the creation-rights table."""
    text = lint(admin.get("page=DBAdminCreate")["text"], "DBAdminCreate")
    table = re.search(r'<table class="tv-list" id="tv_createrights">.*?</table>', text, re.S).group(0)
    found = {}
    for key, row in re.findall(r'<tr class="tv-right" id="tv_row([^"]*)">(.*?)</tr>', table, re.S):
        checked = {m.group(1): "checked" in m.group(0)
                   for m in re.finditer(r'<input type="checkbox"[^>]*name="(CreateFolder|CreateLib)"[^>]*>', row)}
        expect(len(checked) == 2, "row %s has boxes %r" % (key, checked))
        found[key] = (checked.get("CreateFolder"), checked.get("CreateLib"))
    return found


def change(admin, key, op, flags=()):
    """The row form of key sent with op ("set" or "remove") and the boxes named in flags ticked."""
    fields = form_fields(admin.get("page=DBAdminCreate")["text"], "tv_r%s" % key)
    if not fields:
        raise SystemExit("no row form for %s" % key)
    answer = admin.post(fields + [["op", op]] + [[flag, "1"] for flag in flags])
    expect("saved=1" in answer["location"], "%s %s: %r" % (op, key, code_of(answer) or answer["text"][:300]))


def offered(visitor):
    """(library link shown, folder link shown) on the library list."""
    text = lint(visitor.get("page=DBIndex")["text"], "DBIndex")
    return 'id="tv_addlib"' in text, 'id="tv_editfolder"' in text


def ticket_of(visitor):
    found = re.search(r'name="CSRFTicket" value="([^"]*)"', visitor.get("page=DBPassword")["text"])
    return found.group(1) if found else ""


def library_refused(visitor, who):
    """The library form refused to visitor, shown and posted, with 13794 and no form."""
    shown = visitor.get("page=DBDatabaseAdd")
    expect(code_of(shown) == "13794", "%s shown the library form: %r" % (who, code_of(shown)))
    expect('id="tv_add"' not in shown["text"], "%s sees the library form" % who)
    posted = visitor.post({"page": "DBDatabaseAdd", "CSRFTicket": ticket_of(visitor), "rw": "di", "Cols": "1",
                           "Name": "Not %s's" % who, "Name1": "item", "Type1": "String"})
    expect(code_of(posted) == "13794" and "added=" not in posted["location"],
           "%s's post of a library: %r %r" % (who, code_of(posted), posted["location"]))


def main():
    base = sys.argv[1]
    admin = install(base, [("akira", "akira-pw"), ("bunta", "bunta-pw")])
    akira, bunta = Visitor(base), Visitor(base)
    akira.login("akira", "akira-pw")
    bunta.login("bunta", "bunta-pw")
    ids = user_ids(admin)
    # Before any entry every logged-in user may create both.
    expect(rows(admin) == {}, "rights listed before any were set: %r" % rows(admin))
    for who, visitor in (("akira", akira), ("bunta", bunta)):
        expect(offered(visitor) == (True, True), "%s before any rights: %r" % (who, offered(visitor)))

    # Given: akira gets both, then is narrowed to libraries; everybody else loses both.
    add_entry(admin, ids["akira"], "akira")
    expect(rows(admin).get(ids["akira"]) == (True, True), "akira added with %r" % rows(admin))
    change(admin, "All", "set")
    # A fresh installation gives logged-in users their own row (guests create nothing): it goes too.
    change(admin, "User", "set")
    change(admin, ids["akira"], "set", ["CreateLib"])
    expect(rows(admin) == {"All": (False, False), "User": (False, False), "Guest": (False, False),
                           ids["akira"]: (False, True)}, "rights after the changes: %r" % rows(admin))

    expect(offered(akira) == (True, False), "akira offered %r" % (offered(akira),))
    expect(offered(bunta) == (False, False), "bunta offered %r" % (offered(bunta),))
    create_library(akira, "Akira Library", [("item", "String")])
    expect("Akira Library" in akira.get("page=DBIndex")["text"], "akira's library not listed")
    library_refused(bunta, "bunta")
    folder = akira.get("page=DBFolderEdit")
    expect(code_of(folder) == "13793", "akira, with libraries only, at the folder page: %r" % code_of(folder))

    # A group's right is its members': bunta, put in a group that may create folders.
    gid = group_with(admin, "Planners", ids["bunta"])
    add_entry(admin, gid, "the group")
    change(admin, gid, "set", ["CreateFolder"])
    expect(rows(admin).get(gid) == (True, False), "the group's row: %r" % rows(admin))
    expect(offered(bunta) == (False, True), "bunta in the group offered %r" % (offered(bunta),))
    folder = bunta.get("page=DBFolderEdit")
    expect(folder["status"] == 200 and not code_of(folder), "bunta in the group at the folder page: %r" % code_of(folder))
    library_refused(bunta, "bunta in the group")

    # A post without the form key removes nothing.
    forged = form_fields(admin.get("page=DBAdminCreate")["text"], "tv_r%s" % ids["akira"])
    admin.post([f for f in forged if f[0] != "CSRFTicket"] + [["op", "remove"]])
    expect(ids["akira"] in rows(admin), "a post without the form key removed akira's right")

    # Removed: akira is refused again.
    change(admin, ids["akira"], "remove")
    expect(ids["akira"] not in rows(admin), "akira's row stays: %r" % rows(admin))
    expect(offered(akira) == (False, False), "akira offered %r after removal" % (offered(akira),))
    library_refused(akira, "akira")


if __name__ == "__main__":
    main()
    print("\n".join(failures) if failures else "ok")
    sys.exit(1 if failures else 0)
