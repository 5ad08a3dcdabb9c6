"""A library's settings and the customisation of its pages over HTTP, from an empty program
directory: its manager customises the header (a background image, a text logo, the colour), the
menu (a preset added through the draft, a bulk operation and the queries left out) and adds a
preset naming a query and a view, and the library's pages follow; he renames the library, gives
a second user reading rights without one field, makes him a manager too, sets the default view,
repairs the indexes and deletes the library. Hostile addresses, unknown presets, folders and
designs without an image are refused with their codes and change nothing.

    library_settings_http.py BASE_URL OWNER PASSWORD SECOND PASSWORD2

BASE_URL is lighttpd's root (the program answers at BASE_URL/db) on an empty program directory.
Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import html
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import cells, lint  # noqa: E402
from field_pages_http import (Visitor, add_record, code_of, create_library, expect, failures,  # noqa: E402
                              field_rows, form_fields, install, number_in)
from folder_pages_http import folder_paths_of_tree, folder_post  # noqa: E402
from gate_table_http import answer_kind, close_to_others, set_rights, user_ids  # noqa: E402

# The fields: a title everybody may read, a price the second user may not.
TITLE, PRICE = "\u4ef6\u540d", "\u4fa1\u683c"
# A library name and a logo text that are markup if written as stored.
RENAMED = "\u5e33\u7c3f<b>&"
LOGO = "\u30ed\u30b4<i>\"&"
# Addresses that could end the url() token, the rule or the style element; the scheme check
# passes them (they name no scheme), so only the header's own test keeps them out.
HOSTILE = ["img/h.png);}body{}", "x.png</style><script>alert(1)</script>", "a b.png", "x'.png", "a\\29.png"]


def page(visitor, query):
    answer = visitor.get(query)
    expect(answer["status"] == 200 and not code_of(answer), "%s: %r" % (query, code_of(answer)))
    lint(answer["text"], query)
    return answer["text"]


def with_values(fields, values):
    """The form's fields as shown, the named ones replaced (a list value: that name's values),
    without the submit buttons' names."""
    out = [f for f in fields if f[0] not in values]
    for name, value in values.items():
        for one in (value if isinstance(value, list) else [value]):
            out.append([name, one])
    return out


def header_of(text):
    found = re.search(r'<div class="tv-header[^"]*">.*?</div>', text, re.S)
    return found.group(0) if found else ""


def main():
    base, account, password, second_account, second_password = sys.argv[1:6]
    admin = install(base, [(account, password), (second_account, second_password)])
    ids = user_ids(admin)
    owner, second = Visitor(base), Visitor(base)
    owner.login(account, password)
    second.login(second_account, second_password)

    did = create_library(owner, "settings", [(TITLE, "String"), (PRICE, "Number")], memo="old memo")
    title, price = [row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])]
    shown = form_fields(owner.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
    for text, number in (("apple", "120"), ("melon", "980"), ("kiwi", "45")):
        rid, answer = add_record(owner, did, {title: text, price: number}, shown)
        expect(rid is not None, "record %r not added: %r" % (text, code_of(answer)))
    view = page(owner, "page=DBView&DID=%d" % did)
    for link in ("tv_settings", "tv_customize", "tv_presets"):
        expect('id="%s"' % link in view, "the library's page does not link %s" % link)
    expect('<a id="tv_settings"' not in page(second, "page=DBIndex"), "the settings are linked for a stranger")

    # ---- the header: a background image, a text logo, a colour
    form = form_fields(page(owner, "page=DBCustomize&DID=%d" % did), "cz_headerform")
    answer = owner.post(with_values(form, {"HeaderBg": "Icon", "HeaderBgURL": "img/h.png", "Logo": "Text",
                                           "LogoText": LOGO, "LogoLink": "db?page=DBIndex"}))
    expect("saved=1" in answer["location"], "the header settings: %r" % code_of(answer))
    view = page(owner, "page=DBView&DID=%d" % did)
    expect(".tv_headbar{background-image: url(img/h.png);}" in view, "the header has no background rule")
    expect("\u30ed\u30b4&lt;i&gt;&quot;&amp;" in header_of(view), "the logo text is not shown escaped")
    expect("<i>" not in view, "the logo text is written unescaped")
    for address in HOSTILE:
        answer = owner.post(with_values(form, {"HeaderBg": "Icon", "HeaderBgURL": address}))
        expect("saved=1" in answer["location"], "the header setting %r: %r" % (address, code_of(answer)))
        view = page(owner, "page=DBView&DID=%d" % did)
        expect(".tv_headbar{" not in view, "a rule was written for %r" % address)
        expect("<script>alert" not in view and "body{}" not in view.split("</head>")[0],
               "the address %r reached the page's head" % address)
    # An address whose scheme is not allowed is not even stored.
    before = page(owner, "page=DBCustomize&DID=%d" % did)
    answer = owner.post(with_values(form, {"HeaderBg": "Icon", "HeaderBgURL": "javascript:alert(1)"}))
    expect(code_of(answer) == "14005", "a javascript: background answered %r" % code_of(answer))
    expect(page(owner, "page=DBCustomize&DID=%d" % did) == before, "a refused background changed the settings")
    owner.post(with_values(form, {"HeaderBg": "Default"}))

    design = form_fields(page(owner, "page=DBCustomize&DID=%d" % did), "cz_designform")
    before = form_fields(page(owner, "page=DBCustomize&DID=%d" % did), "cz_designform")
    for values, code in (({"bg": "orig", "bgURL": "HTTP://"}, "10204"), ({"bg": "Orig", "bgURL": ""}, "10204"),
                         ({"bg": "Orig", "bgURL": "vbscript:x"}, "14005")):
        answer = owner.post(with_values(design, dict(values, Color="red")))
        expect(code_of(answer) == code, "the design %r answered %r" % (values, code_of(answer)))
    after = form_fields(page(owner, "page=DBCustomize&DID=%d" % did), "cz_designform")
    expect(after == before, "a refused design changed the settings: %r" % after)
    answer = owner.post(with_values(design, {"Color": "green", "bg": "Default"}))
    expect("saved=1" in answer["location"], "the design: %r" % code_of(answer))
    expect('class="tv-header tv_headbar tv-color-green"' in page(owner, "page=DBView&DID=%d" % did),
           "the header does not take the colour")

    # ---- a view and a query for the preset, made through their pages
    vform = form_fields(page(owner, "page=DBViewList&DID=%d" % did), "vl_addform")
    vid = number_in(owner.post(with_values(vform, {"Name": "prices", "op": "add"}))["location"], "VID")
    expect(vid is not None, "no view was added")
    vid = vid or 0
    qform = form_fields(page(owner, "page=DBQueryEdit&DID=%d" % did), "tv_queryform")
    qanswer = owner.post(with_values(qform, {"Name": "cheap", "op": "save"}))
    qid = number_in(qanswer["location"], "saved")
    expect(qid is not None, "no query was saved: %r" % (code_of(qanswer) or qanswer["location"]))
    qid = qid or 0

    # ---- presets: one naming the query and the view, sorted by price in reverse
    pform = form_fields(page(owner, "page=DBPresets&DID=%d" % did), "ps_form0")
    answer = owner.post(with_values(pform, {"Name": "by price", "Query": qid, "View": vid, "Sort": price,
                                            "Order": "1"}))
    sid = number_in(answer["location"], "saved")
    expect(sid is not None, "the preset was not added: %r" % code_of(answer))
    sid = sid or 0
    presets = page(owner, "page=DBPresets&DID=%d" % did)
    use = re.search(r'<a id="ps_use%d" href="db\?([^"]*)">by price</a>' % sid, presets)
    expect(use is not None and html.unescape(use.group(1)) ==
           "page=DBView&DID=%d&QID=%d&VID=%d&S=%d&R=1" % (did, qid, vid, price),
           "the preset's link: %r" % (use and use.group(1)))
    for values, code in (({"op": "edit", "SID": 9999, "Name": "gone"}, "501"), ({"op": "delete", "SID": 9999}, "501"),
                         ({"op": "add", "Name": "by price"}, "13880"), ({"op": "add", "Name": "  "}, "10204")):
        answer = owner.post(with_values(pform, values))
        expect(code_of(answer) == code, "the preset form %r answered %r" % (values, code_of(answer)))
    expect(page(owner, "page=DBPresets&DID=%d" % did) == presets, "a refused preset changed the list")

    # ---- the menu: the preset added through the draft, "replace" removed, the queries left out
    menu = page(owner, "page=DBCustomizeMenu&DID=%d" % did)
    items = [v for n, v in form_fields(menu, "cm_form") if n == "Menus"]
    expect(items == ["csv", "replace", "delete", "lookup", "recordcopy", "feed", "portlet"],
           "a new library's menu items: %r" % items)
    added = owner.post(with_values(form_fields(menu, "cm_form"), {"SID": sid, "MenuOn": "", "op": "add"}))
    draft = number_in(added["location"], "DID") and re.search(r"SSID=([^&]+)", added["location"])
    expect(draft is not None, "adding an item made no draft: %r" % (code_of(added) or added["location"]))
    menu = page(owner, added["location"].split("?", 1)[-1])
    expect('id="cm_draft"' in menu, "the draft is not said to be unsaved")
    removed = owner.post(with_values(form_fields(menu, "cm_form"), {"MenuOff": "replace", "op": "remove"}))
    menu = page(owner, removed["location"].split("?", 1)[-1])
    items = [v for n, v in form_fields(menu, "cm_form") if n == "Menus"]
    expect(items == ["csv", "delete", "lookup", "recordcopy", "feed", "portlet", str(sid)], "the draft's items: %r" % items)
    view = page(owner, "page=DBView&DID=%d" % did)
    expect('id="tv_preset%d"' % sid not in view, "the draft reached the library before it was saved")
    saved = owner.post(with_values(form_fields(menu, "cm_form"), {"Query": [], "op": "save"}))
    expect("saved=1" in saved["location"], "the menu was not saved: %r" % code_of(saved))
    view = page(owner, "page=DBView&DID=%d" % did)
    expect('id="tv_preset%d"' % sid in view, "the library's page does not offer the preset")
    expect('id="tv_queries"' not in view and 'id="tv_queryform"' not in view, "the queries are still offered")
    expect('id="tv_bulkreplace"' not in view and 'id="tv_bulkdelete"' in view, "the bulk buttons do not follow the menu")
    # The memo, the links, the search box and the CSV download follow their switches too; then
    # the menu is saved as it was.
    parts = ['id="tv_memoform"', 'id="tv_liblinks"', 'id="tv_searchform"', 'id="tv_exportcsv"']
    shown_before = [p for p in parts if p in view]
    expect(parts[1:] == shown_before[-3:], "the library's page lacks %r" % sorted(set(parts[1:]) - set(shown_before)))
    menu = page(owner, "page=DBCustomizeMenu&DID=%d" % did)
    kept = form_fields(menu, "cm_form")
    bare = owner.post(with_values(kept, {"Memo": [], "LinkList": [], "Search": [], "MenuOff": "csv", "op": "remove"}))
    bare = owner.post(with_values(form_fields(page(owner, bare["location"].split("?", 1)[-1]), "cm_form"),
                                  {"Memo": [], "LinkList": [], "Search": [], "op": "save"}))
    expect("saved=1" in bare["location"], "the bare menu was not saved: %r" % code_of(bare))
    view = page(owner, "page=DBView&DID=%d" % did)
    expect(not [p for p in parts if p in view], "switched off but shown: %r" % [p for p in parts if p in view])
    restored = owner.post(with_values(kept, {"op": "save"}))
    expect("saved=1" in restored["location"], "the menu was not saved back: %r" % code_of(restored))
    view = page(owner, "page=DBView&DID=%d" % did)
    expect([p for p in parts if p in view] == shown_before, "the menu saved back shows %r" % [p for p in parts if p in view])
    used = re.search(r'<a id="tv_preset%d" href="db\?([^"]*)">' % sid, view)
    listed = page(owner, html.unescape(used.group(1))) if used else ""
    expect('id="tv_viewname">prices<' in listed, "the preset does not open its view")

    # ---- general settings: renamed, described, lock time; a folder that is not there refused
    general = form_fields(page(owner, "page=DBLibrarySettings&DID=%d" % did), "ls_form")
    expect(dict(general).get("Name") == "settings" and dict(general).get("LockTime") == "5",
           "the settings form shows %r" % general)
    answer = owner.post(with_values(general, {"PID": 9999, "Name": "elsewhere"}))
    expect(code_of(answer) == "501", "a move into no folder answered %r" % code_of(answer))
    answer = owner.post(with_values(general, {"Name": "   "}))
    expect(code_of(answer) == "10204", "an empty name answered %r" % code_of(answer))
    answer = owner.post(with_values(general, {"Name": RENAMED, "Memo": "new memo", "LockTime": "12"}))
    expect("saved=1" in answer["location"], "the general settings: %r" % code_of(answer))
    general = dict(form_fields(page(owner, "page=DBLibrarySettings&DID=%d" % did), "ls_form"))
    expect(general.get("Name") == RENAMED and general.get("Memo") == "new memo" and general.get("LockTime") == "12",
           "the settings after saving: %r" % general)
    index = page(owner, "page=DBIndex")
    expect(html.escape(RENAMED, quote=False) in index and "settings</a>" not in index, "the top page lists the old name")

    # ---- a move into a folder made through the folder page: listed there and no longer at the
    # top, the form names the folder; then back to the top.
    answer = folder_post(owner, 0, "add", Name="倉庫", Memo="", MemoHtml="")
    expect("folder=added" in answer["location"], "the folder was not made: %r" % code_of(answer))
    store = folder_paths_of_tree(owner).get("倉庫")
    expect(store is not None, "the new folder is not offered")
    if store is not None:
        answer = owner.post(with_values(list(general.items()), {"PID": store}))
        expect("saved=1" in answer["location"], "the move into the folder: %r" % code_of(answer))
        moved = dict(form_fields(page(owner, "page=DBLibrarySettings&DID=%d" % did), "ls_form"))
        expect(moved.get("PID") == str(store), "the settings after the move name folder %r" % moved.get("PID"))
        inside, top = page(owner, "page=DBIndex&ID=%d" % store), page(owner, "page=DBIndex")
        listed_at = 'DID=%d">' % did
        expect(listed_at in inside and listed_at not in top, "the moved library is not listed in its folder alone")
        answer = owner.post(with_values(list(moved.items()), {"PID": 0}))
        expect("saved=1" in answer["location"] and listed_at in page(owner, "page=DBIndex"),
               "the move back to the top: %r" % code_of(answer))

    # ---- rights: the second user reads the records but not the price; then he manages it. A new
    # library lets every user read it: the manager closes it and the price first.
    expect(answer_kind(second.get("page=DBLibrarySettings&DID=%d" % did)) == "13776", "a stranger opens the settings")
    close_to_others(owner, did)
    set_rights(owner, did, "All", [], fid=price)
    answer = owner.post({"page": "DBLibraryRights", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did,
                         "FID": price, "op": "add", "UID": ids[account]})
    expect("saved=1" in answer["location"], "the manager's field entry: %r" % code_of(answer))
    expect(answer_kind(second.get("page=DBView&DID=%d" % did)) == "13722", "a stranger reads the library")
    answer = owner.post({"page": "DBLibraryRights", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "FID": 0,
                         "op": "add", "UID": ids[second_account]})
    expect("saved=1" in answer["location"], "the second user's entry: %r" % code_of(answer))
    set_rights(owner, did, ids[second_account], ["Read"])
    seen = page(second, "page=DBView&DID=%d" % did)
    rows = sorted(cells(seen).values())
    expect(rows and all("120" not in row and "980" not in row for row in rows) and
           sorted(row[0] for row in rows) == ["apple", "kiwi", "melon"], "the second user sees %r" % rows)
    expect(answer_kind(second.get("page=DBRecordEdit&DID=%d" % did)) == "13724", "the second user may add records")
    expect(answer_kind(second.get("page=DBLibrarySettings&DID=%d" % did)) == "13776", "a reader opens the settings")
    general = form_fields(page(owner, "page=DBLibrarySettings&DID=%d" % did), "ls_form")
    answer = owner.post(with_values(general, {str(ids[second_account]): "15"}))
    expect("saved=1" in answer["location"], "the second manager: %r" % code_of(answer))
    expect(answer_kind(second.get("page=DBLibrarySettings&DID=%d" % did)) == "page", "the new manager is refused")

    # ---- the default view
    dform = form_fields(page(owner, "page=DBLibraryDefault&DID=%d" % did), "dd_formdefault")
    answer = owner.post(with_values(dform, {"VID": vid, "op": "set"}))
    expect("saved=1" in answer["location"], "the default view: %r" % code_of(answer))
    expect('id="tv_viewname">prices<' in page(owner, "page=DBView&DID=%d" % did), "the list does not open the default view")
    answer = owner.post({"page": "DBLibraryDefault", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "op": "add",
                         "UID": "nobody"})
    expect(code_of(answer) == "101", "an entry for no one answered %r" % code_of(answer))

    # ---- the indexes
    indexes = page(owner, "page=DBLibraryIndex&DID=%d" % did)
    expect('id="ix_fieldsok"' in indexes and 'id="ix_ctok"' in indexes, "the new library's indexes are not complete")
    for op in ("fields", "createtime"):
        answer = owner.post(form_fields(indexes, "ix_form" + op))
        expect("repaired=1" in answer["location"], "the %s repair: %r" % (op, code_of(answer)))
    indexes = page(owner, answer["location"].split("?", 1)[-1])
    expect('id="ix_fieldsok"' in indexes and 'id="ix_ctok"' in indexes and 'id="ix_repaired"' in indexes,
           "the indexes after the repair")
    expect(sorted(row[0] for row in cells(page(owner, "page=DBView&DID=%d&VID=all" % did)).values()) ==
           ["apple", "kiwi", "melon"], "the repair lost records")

    # ---- deleted
    confirm = page(owner, "page=DBLibraryDelete&DID=%d" % did)
    expect('id="ld_name">%s<' % html.escape(RENAMED, quote=False) in confirm, "the confirmation does not name the library")
    answer = owner.post(form_fields(confirm, "ld_form"))
    expect("deleted=%d" % did in answer["location"], "the library was not deleted: %r" % code_of(answer))
    expect(html.escape(RENAMED, quote=False) not in page(owner, "page=DBIndex"), "the top page still lists the library")
    expect(answer_kind(owner.get("page=DBView&DID=%d" % did)) != "page" or
           'class="tv-error"' in owner.get("page=DBView&DID=%d" % did)["text"], "the deleted library still opens")

    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
