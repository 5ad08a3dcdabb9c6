"""Memos, descriptions and names over HTTP, from an empty program directory: every page that
stores a memo or description (a library's settings, a new library with its field descriptions, one
from a template or from a CSV file, a field's description, a form view's divider, a template's
memo, a feed's description, a URL scheme's description, a folder's rich-text memo) and the
pages that name condition formats, users, groups and application links (also from CSV files) refuse a
text with a control byte or a broken Shift_JIS character with its code and words, and store
nothing; every page that sends a rich-text memo refuses markup the HTML filter cannot read with
the filter's code and words, the stored memo left as it was; a memo keeps its tabs and line breaks.

    memo_pages_http.py BASE_URL

BASE_URL is lighttpd's root (the program answers at BASE_URL/db) on an empty program directory.
Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import html
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint  # noqa: E402
from field_pages_http import (Visitor, code_of, create_library, expect, failures, field_rows,  # noqa: E402
                              form_fields, install, number_in, settings_shown)
from folder_pages_http import folder_paths_of_tree  # noqa: E402
from import_pages_http import csv_bytes, key_of, upload  # noqa: E402
from record_copy_pages_http import multipart  # noqa: E402
from rich_text_values_http import ATTRIBUTE_WORDS, TAG_WORDS  # noqa: E402
from template_pages_http import make_template, templates  # noqa: E402

# "名前やメモに使えない文字": the words of the refusal.
WORDS = "\u540d\u524d\u3084\u30e1\u30e2\u306b\u4f7f\u3048\u306a\u3044\u6587\u5b57"
# Texts that would make a page showing them invalid: control bytes, a lead byte at the end, a lead
# byte before a byte that cannot follow it, bytes that start no character (lone surrogates send
# their byte as it stands).
BROKEN = ["a\x01b", "\x1b[31mred", "x\x7f", "\u4e00\udc88", "\udc88 x", "a\udcffb", "\udc80"]
# What a memo may hold: tabs and line breaks around Japanese text.
KEPT = "\u4e00\u884c\u76ee\t\u30bf\u30d6\r\n\u4e8c\u884c\u76ee"
LIBRARY = "\u5e33\u7c3f"  # "帳簿"
# Rich text the HTML filter cannot read, with its code and words: refused, never stored as empty.
CDATA_WORDS = "HTML\u306eCDATA\u306b\u8aa4\u308a\u304c\u3042\u308a\u307e\u3059"  # HTMLのCDATAに誤りがあります
UNREADABLE = [('<p>note <a href="x', "11105", ATTRIBUTE_WORDS), ("<![if !supportLists]>x", "11109", CDATA_WORDS),
              ("<%= total %>", "11104", TAG_WORDS)]
KEPT_HTML = "<i>kept</i>"


def with_values(fields, values):
    """The form's fields with values typed in. A replacement character the page shows (a broken
    text stored) goes back as "?": it has no Shift_JIS form to send."""
    out = [[f[0], f[1].replace("\ufffd", "?")] for f in fields if f[0] not in values]
    return out + [[name, value] for name, value in values.items()]


def page(visitor, query):
    answer = visitor.get(query)
    expect(answer["status"] == 200 and not code_of(answer), "%s answered %r" % (query, code_of(answer)))
    lint(answer["text"], query)
    return answer["text"]


def libraries(visitor):
    return sorted(html.unescape(n) for n in re.findall(r'<td class="tv-libname">(?:<a [^>]*>)?([^<]*)', page(visitor, "page=DBIndex")))


def schemes(admin):
    text = page(admin, "page=DBAdminSettings")
    return re.findall(r'<td class="tv-scheme">([^<]*)</td>|class="tv-schemedesc" name="Desc" size="30" value="([^"]*)"', text)


def users(admin):
    return re.findall(r'<td class="tv-username">([^<]*)</td>', page(admin, "page=DBAdminUsers"))


def groups(admin):
    return re.findall(r'<td class="tv-groupname">([^<]*)</td>', page(admin, "page=DBAdminGroups"))


def app_links(admin):
    return re.findall(r'id="tv_name\d*" name="Name" size="30" value="([^"]*)"', page(admin, "page=DBAppLinks"))


def main():
    base = sys.argv[1]
    admin = install(base, [("hanako", "hana-pw")])
    owner = Visitor(base)
    owner.login("hanako", "hana-pw")
    did = create_library(owner, LIBRARY, [("\u4ef6\u540d", "String"), ("\u66f4\u65b0", "Date")])
    fid = field_rows(page(owner, "page=DBFieldList&DID=%d" % did))[0][0]
    field_page = "page=DBFieldEdit&DID=%d&FID=%d" % (did, fid)
    # What the cases change: a view, a form view with a divider, a template, a feed, a scheme, a
    # CSV upload, a group and an application link.
    added = owner.post(with_values(form_fields(page(owner, "page=DBViewList&DID=%d" % did), "vl_addform"),
                                   {"Name": "V", "op": "add"}))
    vid = number_in(added["location"], "VID") or 0
    expect(vid > 0, "no view: %r" % code_of(added))
    conditions_page = "page=DBViewCondFormat&DID=%d&VID=%d&FID=%d" % (did, vid, fid)
    settings_page = "page=DBLibrarySettings&DID=%d" % did

    listing = page(owner, "page=DBFormViewList&DID=%d" % did)
    fvid = number_in(owner.post(with_values(form_fields(listing, "fl_addform"), {"Name": "F"}))["location"], "FVID") or 0
    editor = "page=DBFormViewEdit&DID=%d&FVID=%d" % (did, fvid)
    owner.post(form_fields(page(owner, editor), "fe_dividerform"))
    dividers = re.findall(r'<tr class="fe-divider" id="fe_entry(\d+)">', page(owner, editor))
    divider = "fe_divider%s" % (dividers[0] if dividers else "0")
    expect(len(dividers) == 1, "no divider to change: %r" % dividers)
    tid = make_template(owner, did, "T", "memo")
    expect(isinstance(tid, int), "no template: %r" % (tid if not isinstance(tid, dict) else code_of(tid)))
    feed_page = "page=DBFeedEdit&DID=%d" % did
    made = owner.post(with_values(form_fields(page(owner, feed_page), "fe_form"),
                                  {"Name": "news", "ItemMTimeFID": "c", "Desc": "d"}))
    fdid = number_in(made["location"], "FDID") or 0
    expect(fdid > 0, "no feed: %r" % code_of(made))
    added = admin.post(with_values(form_fields(page(admin, "page=DBAdminSettings"), "tv_schemeform"),
                                   {"Name": "notes", "Desc": "d"}))
    scheme = re.search(r'name="op" value="schememodify">\s*<input type="hidden" name="ID" value="(\d+)">',
                       page(admin, "page=DBAdminSettings"))
    expect(scheme is not None and not code_of(added), "no scheme: %r" % code_of(added))
    scheme = scheme.group(1) if scheme else "0"
    answer = upload(owner, "DBImportCSV", [("FieldName", "1")], "a.csv", csv_bytes([["a", "b"], ["1", "2"]]))
    expect(key_of(answer) is not None, "the CSV upload: %r" % code_of(answer))
    columns = answer["location"].split("?", 1)[-1]
    for query, fields in (("page=DBAdminGroups", {"Name": "G", "GGFK": "g"}),
                          ("page=DBAppLinks", {"Name": "A", "Url": "https://example.net/"})):
        made = admin.post(with_values(form_fields(page(admin, query), "tv_addform"), fields))
        expect(made["location"] != "" and not code_of(made), "%s: not added: %r" % (query, code_of(made)))
    ids = {"user": re.search(r'DBAdminUserEdit&amp;ID=(\d+)', page(admin, "page=DBAdminUsers")),
           "group": re.search(r'<td class="tv-gid">(\d+)</td>', page(admin, "page=DBAdminGroups")),
           "link": re.search(r'id="tv_modifyform(\d+)"', page(admin, "page=DBAppLinks"))}
    expect(all(ids.values()), "no user, group or link to change: %r" % ids)
    ids = {k: v.group(1) if v else "0" for k, v in ids.items()}

    def new_library(values):
        form = {"page": "DBDatabaseAdd", "CSRFTicket": owner.ticket(), "rw": "di", "Cols": 1, "Name": "N", "Memo": "",
                "ID": 0, "Name1": "f", "Type1": "String"}
        manager = re.search(r'<input type="hidden" name="(\d+)" value="15">', page(owner, "page=DBDatabaseAdd"))
        form[manager.group(1) if manager else "All"] = "15"
        form.update(values)
        return form

    def user_csv(name):
        """A good row, then one whose name is broken: cells without quotes, which a lone lead byte
        could otherwise take as its second byte."""
        return (",ok,okuser,,pw\r\n,%s,acct,,pw\r\n" % name).encode("cp932", "surrogateescape")

    def admin_form(query, form_id, values):
        return lambda t: with_values(form_fields(page(admin, query), form_id), {k: v.replace("@", t) for k, v in values.items()})

    def scheme_change(desc):
        return {"page": "DBAdminSettings", "CSRFTicket": admin.ticket(), "rw": "db", "op": "schememodify", "ID": scheme,
                "Desc": desc}

    # (what, who posts, the form with the text typed in, what the change would show in)
    library_settings = lambda: settings_shown(form_fields(page(owner, settings_page), "ls_form"))  # noqa: E731
    field_form = lambda: settings_shown(form_fields(page(owner, field_page), "tv_fieldform"))  # noqa: E731
    fields = lambda: field_rows(page(owner, "page=DBFieldList&DID=%d" % did))  # noqa: E731
    divider_form = lambda: form_fields(page(owner, editor), divider)  # noqa: E731
    listed_templates = lambda: templates(owner)  # noqa: E731
    feed_form = lambda: settings_shown(form_fields(page(owner, feed_page + "&FDID=%d" % fdid), "fe_form"))  # noqa: E731
    feeds = lambda: re.findall(r'<td class="fd-id">(\d+)', page(owner, "page=DBFeedList&DID=%d" % did))  # noqa: E731
    every_library = lambda: libraries(owner)  # noqa: E731
    folders = lambda: folder_paths_of_tree(owner)  # noqa: E731
    # A new library from the template or from the CSV file, its text under key.
    from_template = lambda key: lambda t: {"page": "DBDatabaseAdd", "CSRFTicket": owner.ticket(), "rw": "di",  # noqa: E731
                                           "TID": tid, "Name": "M", key: t}
    from_csv = lambda key: lambda t: with_values(form_fields(page(owner, columns), "tv_importform"),  # noqa: E731
                                                 {"Name": "C", key: t})
    cases = [
        ("a library's description", owner, lambda t: with_values(form_fields(page(owner, settings_page), "ls_form"),
                                                                    {"Memo": t}), library_settings),
        ("a library's rich-text description", owner,
         lambda t: with_values(form_fields(page(owner, settings_page), "ls_form"), {"MemoHtml": "<b>%s</b>" % t}),
         library_settings),
        ("a new library's description", owner, lambda t: new_library({"Memo": t}), every_library),
        ("a new library's field description", owner, lambda t: new_library({"Comment1": t}), every_library),
        ("a new library's rich-text description", owner, lambda t: new_library({"MemoHtml": t}), every_library),
        ("a library from a template, its description", owner, from_template("Memo"), every_library),
        ("a library from a CSV file, its description", owner, from_csv("Memo"), every_library),
        ("a library from a CSV file, a column's description", owner, from_csv("Comment2"), every_library),
        ("a field's description", owner, lambda t: with_values(form_fields(page(owner, field_page), "tv_fieldform"),
                                                               {"Comment": t}), field_form),
        ("a new field's description", owner,
         lambda t: {"page": "DBFieldEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "Name": "g",
                    "Type": "String", "Comment": t}, fields),
        ("a divider's memo", owner, lambda t: with_values(form_fields(page(owner, editor), divider),
                                                          {"DividerType": "1", "Memo": t}), divider_form),
        ("a divider's rich-text memo", owner, lambda t: with_values(form_fields(page(owner, editor), divider),
                                                                    {"DividerType": "1", "MemoHtml": "<p>%s</p>" % t}),
         divider_form),
        ("a new template's memo", owner,
         lambda t: {"page": "DBTemplateEdit", "CSRFTicket": owner.ticket(), "rw": "di", "DID": did, "Name": "U",
                    "Memo": t}, listed_templates),
        ("a template's memo", owner,
         lambda t: {"page": "DBTemplateList", "CSRFTicket": owner.ticket(), "rw": "di", "op": "modify", "TID": tid,
                    "Name": "T", "Memo": t}, listed_templates),
        ("a feed's description", owner,
         lambda t: with_values(form_fields(page(owner, feed_page + "&FDID=%d" % fdid), "fe_form"), {"Desc": t}), feed_form),
        ("a new feed's description", owner,
         lambda t: with_values(form_fields(page(owner, feed_page), "fe_form"),
                               {"Name": "more", "ItemMTimeFID": "c", "Desc": t}), feeds),
        ("a scheme's description", admin, scheme_change, lambda: schemes(admin)),
        ("a new scheme's description", admin,
         lambda t: with_values(form_fields(page(admin, "page=DBAdminSettings"), "tv_schemeform"), {"Name": "more", "Desc": t}),
         lambda: schemes(admin)),
        ("a new folder's rich-text memo", owner,
         lambda t: {"page": "DBFolderEdit", "CSRFTicket": owner.ticket(), "rw": "db", "ID": 0, "op": "add", "Name": "X",
                    "MemoHtml": t}, folders),
        ("a condition format's name", owner,
         lambda t: with_values(form_fields(page(owner, conditions_page), "vc_form"), {"Name": t, "Expr": "LT", "Value": "0"}),
         lambda: re.findall(r'<td class="vc-name">(.*?)</td>', page(owner, conditions_page))),
        # Names the administrator gives: users, groups and application links, also from CSV files.
        ("a new user's name", admin, admin_form("page=DBAdminUserEdit", "tv_userform",
                                                {"Name": "u@", "Account": "newuser", "Password": "pw", "Retype": "pw"}),
         lambda: users(admin)),
        ("a user's new name", admin, admin_form("page=DBAdminUserEdit&ID=" + ids["user"], "tv_userform", {"Name": "@"}),
         lambda: users(admin)),
        ("a new group's name", admin, admin_form("page=DBAdminGroups", "tv_addform", {"Name": "@", "GGFK": "k"}),
         lambda: groups(admin)),
        ("a group's new name", admin, admin_form("page=DBAdminGroups&ID=" + ids["group"], "tv_groupform", {"Name": "@"}),
         lambda: groups(admin)),
        ("a new application link's name", admin,
         admin_form("page=DBAppLinks", "tv_addform", {"Name": "@", "Url": "https://example.net/b"}), lambda: app_links(admin)),
        ("an application link's new name", admin,
         admin_form("page=DBAppLinks", "tv_modifyform" + ids["link"], {"Name": "@"}), lambda: app_links(admin)),
        ("users from a CSV file", admin, lambda t: ("csv", {"User": ("u.csv", user_csv(t))}),
         lambda: (users(admin), groups(admin))),
        ("groups from a CSV file", admin,
         lambda t: ("csv", {"Group": ("g.csv", (",ok,k1\r\n,%s,k2\r\n" % t).encode("cp932", "surrogateescape"))}),
         lambda: (users(admin), groups(admin))),
    ]

    def send(visitor, form):
        if isinstance(form, tuple):
            fields = [("page", "DBAdminUserImport"), ("CSRFTicket", visitor.ticket()), ("rw", "of"), ("op", "import")]
            return multipart(visitor, fields, form[1])
        return visitor.post(form)

    def refused(what, visitor, form, look, text, code, words):
        """The form with the text typed in is refused with the code and its words; nothing changes."""
        before = look()
        answer = send(visitor, form(text))
        message = re.search(r'<p class="tv-error" id="tv_message">(.*?)</p>', answer["text"], re.S)
        expect(answer["location"] == "" and code_of(answer) == code,
               "%s %r: answered %r %r, not %s" % (what, text, answer["location"], code_of(answer), code))
        expect(message is not None and words in html.unescape(message.group(1)),
               "%s %r: the refusal does not say why: %r" % (what, text, message and message.group(1)))
        expect(look() == before, "%s %r: stored %r (was %r)" % (what, text, look(), before))

    for n, (what, visitor, form, look) in enumerate(cases):
        for text in (BROKEN[n % len(BROKEN)], BROKEN[(n + 3) % len(BROKEN)]):
            refused(what, visitor, form, look, text, "10207", WORDS)

    # Every page that sends a rich-text memo refuses markup the filter cannot read. Where a memo
    # is stored already it is a readable one, which the refusal must leave as it was; a template's
    # is not shown, so its refused change also renames it.
    folder_post = lambda values: dict({"page": "DBFolderEdit", "CSRFTicket": owner.ticket(), "rw": "db"}, **values)  # noqa: E731
    owner.post(folder_post({"ID": 0, "op": "add", "Name": "R", "MemoHtml": KEPT_HTML}))
    folder = folders().get("R", 0)
    # The folder's page shows its name and its memo.
    folder_shown = lambda: re.findall(r'id="tv_(?:shown|foldermemo)">(.*?)</(?:h2|div|p)>',  # noqa: E731
                                      page(owner, "page=DBIndex&ID=%d" % folder), re.S)
    settings_memo = lambda t: with_values(form_fields(page(owner, settings_page), "ls_form"), {"MemoHtml": t})  # noqa: E731
    divider_memo = lambda t: with_values(form_fields(page(owner, editor), divider),  # noqa: E731
                                         {"DividerType": "1", "MemoHtml": t})
    for what, form in (("the library", settings_memo), ("the divider", divider_memo)):
        answer = owner.post(form(KEPT_HTML))
        expect(answer["location"] != "" and not code_of(answer), "%s: a readable memo refused: %r" % (what, code_of(answer)))
    stored = [dict(library_settings()).get("MemoHtml"), dict(divider_form()).get("MemoHtml"), folder_shown()]
    expect(folder and stored[:2] == [KEPT_HTML] * 2 and len(stored[2]) == 2 and stored[2][0] == "R"
           and KEPT_HTML in stored[2][1],
           "the readable memos stored: %r (folder %r)" % (stored, folder))
    rich_cases = [
        ("a library's rich-text description", owner, settings_memo, library_settings),
        ("a new library's rich-text description", owner, lambda t: new_library({"MemoHtml": t}), every_library),
        ("a library from a template, its rich-text description", owner, from_template("MemoHtml"), every_library),
        ("a library from a CSV file, its rich-text description", owner, from_csv("MemoHtml"), every_library),
        ("a new folder's rich-text memo", owner, lambda t: folder_post({"ID": 0, "op": "add", "Name": "X", "MemoHtml": t}),
         folders),
        ("a folder's rich-text memo", owner,
         lambda t: folder_post({"ID": folder, "op": "modify", "Name": "R2", "PID": 0, "MemoHtml": t}), folder_shown),
        ("a new template's rich-text memo", owner,
         lambda t: {"page": "DBTemplateEdit", "CSRFTicket": owner.ticket(), "rw": "di", "DID": did, "Name": "U",
                    "MemoHtml": t}, listed_templates),
        ("a template's rich-text memo", owner,
         lambda t: {"page": "DBTemplateList", "CSRFTicket": owner.ticket(), "rw": "di", "op": "modify", "TID": tid,
                    "Name": "T2", "Memo": "memo", "MemoHtml": t}, listed_templates),
        ("a divider's rich-text memo", owner, divider_memo, divider_form),
    ]
    for n, (what, visitor, form, look) in enumerate(rich_cases):
        for text, code, words in (UNREADABLE[n % len(UNREADABLE)], UNREADABLE[(n + 1) % len(UNREADABLE)]):
            refused(what, visitor, form, look, text, code, words)

    # The same pages keep tabs and line breaks.
    for what, visitor, form, look in [cases[0], cases[8], cases[13], cases[14], cases[16]]:
        before = look()
        answer = visitor.post(form(KEPT))
        expect(answer["location"] != "" and not code_of(answer), "%s: a memo with lines refused: %r" % (what, code_of(answer)))
        expect(look() != before, "%s: a memo with lines not stored" % what)
    expect(dict(library_settings()).get("Memo") == KEPT, "the library's memo reads back as %r" % library_settings())
    expect(dict(field_form()).get("Comment") == KEPT, "the field's description reads back as %r" % field_form())
    expect(listed_templates().get(tid, ("", ""))[1] == KEPT.replace("\r\n", "\n") or
           listed_templates().get(tid, ("", ""))[1] == KEPT, "the template's memo reads back as %r" % listed_templates())


if __name__ == "__main__":
    main()
    print("\n".join(failures) if failures else "ok")
    sys.exit(1 if failures else 0)
