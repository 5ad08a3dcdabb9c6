"""A library's menu switches, help switch and design on its list page over HTTP, from an empty
program directory: each switch of the menu form, saved on its own, shows or hides its part of the
page (the others untouched); the header's help link follows the page settings on the library's
pages only; the design's icon shows beside the library's name, and its background image is
written for a plain address and for no address that could end the url() it goes into.

    customize_menu_http.py BASE_URL OWNER PASSWORD

BASE_URL is lighttpd's root (the program answers at BASE_URL/db) on an empty program directory.
Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from field_pages_http import (Visitor, add_record, code_of, create_library, expect, field_rows,  # noqa: E402
                              form_fields, install, verdict)
from folder_pages_http import folder_paths_of_tree, folder_post  # noqa: E402
from library_settings_http import page, with_values  # noqa: E402

# (menu switch, what shows its part on the list page, shown for a library never customised)
SWITCHES = [
    ("LibDetail", 'id="tv_libdetail"', True),
    ("Location", 'id="tv_location"', True),
    ("Detail", '<td class="tv-rnumber"><a ', True),
    ("TotalCount", 'id="tv_totalcount"', False),
    ("FieldLayout", 'id="tv_formviews"', True),
]
# (optional menu item, the link it keeps on the list page)
ITEMS = [("recordcopy", 'id="tv_copies"'), ("feed", 'id="tv_feeds"'), ("portlet", 'id="tv_portlets"')]
FOLDER = "\u5009\u5eab"  # the folder the library lies in
# Background addresses the scheme check lets through (they name no scheme) but that would end the
# url() token, the declaration or the attribute.
HOSTILE = ["img/b.png);x", "a b.png", "x'.png", 'x".png', "a\\29.png", "x.png<b>", "a\tb.png", "img/(b).png"]


def shown_parts(text):
    return {name: marker in text for name, marker, _ in SWITCHES} | {name: marker in text for name, marker in ITEMS}


def main():
    base, account, password = sys.argv[1:4]
    install(base, [(account, password)])
    owner = Visitor(base)
    owner.login(account, password)
    answer = folder_post(owner, 0, "add", Name=FOLDER, Memo="")
    expect("folder=added" in answer["location"], "the folder was not added: %r" % code_of(answer))
    folder = folder_paths_of_tree(owner).get(FOLDER, 0)
    did = create_library(owner, "menu", [("title", "String")], memo="memo", folder=folder)
    fid = field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])[0][0]
    for title in ("one", "two"):
        rid, answer = add_record(owner, did, {fid: title})
        expect(rid is not None, "record %r not added: %r" % (title, code_of(answer)))
    view_query = "page=DBView&DID=%d" % did

    # ---- a library never customised: the defaults
    view = page(owner, view_query)
    defaults = {name: default for name, _, default in SWITCHES} | {name: True for name, _ in ITEMS}
    expect(shown_parts(view) == defaults, "a new library shows %r" % shown_parts(view))
    where = re.search(r'<p class="tv-location" id="tv_location">.*?</p>', view, re.S)
    expect(where is not None and 'href="db?page=DBIndex&amp;ID=%d">%s</a>' % (folder, FOLDER) in where.group(0),
           "the location does not name the folder: %r" % (where and where.group(0)))
    expect('id="tv_hhelp" href="db?page=DBHelp"' in view, "no help link on the library's page")
    expect('id="tv_hicon"' not in view and 'id="tv_main"' not in view, "a design shown before one was set")

    # ---- each switch and item saved off (TotalCount on) on its own; the rest stays as it was
    kept = form_fields(page(owner, "page=DBCustomizeMenu&DID=%d" % did), "cm_form")
    items = [v for n, v in kept if n == "Menus"]
    for name, _, default in SWITCHES:
        answer = owner.post(with_values(kept, {name: [] if default else "on", "op": "save"}))
        expect("saved=1" in answer["location"], "the menu without %s: %r" % (name, code_of(answer)))
        got = shown_parts(page(owner, view_query))
        expect(got == dict(defaults, **{name: not default}), "%s switched: the page shows %r" % (name, got))
    for name, _ in ITEMS:
        answer = owner.post(with_values(kept, {"Menus": [i for i in items if i != name], "op": "save"}))
        expect("saved=1" in answer["location"], "the menu without %s: %r" % (name, code_of(answer)))
        got = shown_parts(page(owner, view_query))
        expect(got == dict(defaults, **{name: False}), "%s left out: the page shows %r" % (name, got))
    # Off, the record numbers are no links; on, the count is the library's.
    answer = owner.post(with_values(kept, {"Detail": [], "TotalCount": "on", "op": "save"}))
    view = page(owner, view_query)
    expect(re.findall(r'<td class="tv-rnumber">(\d+)</td>', view) == ["1", "2"], "the numbers without Detail")
    expect('<span id="tv_total">2</span>' in view, "the count: %r" % re.findall(r'id="tv_totalcount".*?</p>', view))
    owner.post(with_values(kept, {"op": "save"}))

    # ---- the help switch: the library's pages leave the link out, other pages keep it
    header = form_fields(page(owner, "page=DBCustomize&DID=%d" % did), "cz_headerform")
    answer = owner.post(with_values(header, {"Help": []}))
    expect("saved=1" in answer["location"], "the header without help: %r" % code_of(answer))
    expect('id="tv_hhelp"' not in page(owner, view_query), "the help link stays on the library's page")
    expect('id="tv_hhelp"' in page(owner, "page=DBIndex"), "the top page lost its help link")
    owner.post(with_values(header, {"Help": "on"}))
    expect('id="tv_hhelp"' in page(owner, view_query), "the help link did not come back")

    # ---- the design: the icon chosen (only one of the four), the background image
    design = form_fields(page(owner, "page=DBCustomize&DID=%d" % did), "cz_designform")
    for option, shown in (("3", '<span class="tv-icon tv-icon3" id="tv_hicon"></span>'), ("9", None),
                          ("<b>", None)):
        answer = owner.post(with_values(design, {"IconOption": option, "bg": "Default"}))
        expect("saved=1" in answer["location"], "the icon %r: %r" % (option, code_of(answer)))
        view = page(owner, view_query)
        expect((shown in view) if shown else 'id="tv_hicon"' not in view, "the icon %r shows %r" %
               (option, re.findall(r'<span class="tv-hlib">.*?</span>', view, re.S)))
    for address, written in (("img/bg.png", "img/bg.png"), ("img/bg.png?a=1&b=2", "img/bg.png?a=1&amp;b=2")):
        answer = owner.post(with_values(design, {"IconOption": "1", "bg": "Orig", "bgURL": address}))
        expect("saved=1" in answer["location"], "the background %r: %r" % (address, code_of(answer)))
        main_div = re.findall(r'<div class="tv-main"[^>]*>', page(owner, view_query))
        expect(main_div == ['<div class="tv-main" id="tv_main" style="background-image: url(%s)">' % written],
               "the background %r is written as %r" % (address, main_div))
    for address in HOSTILE:
        answer = owner.post(with_values(design, {"IconOption": "1", "bg": "Orig", "bgURL": address}))
        expect("saved=1" in answer["location"], "the background %r: %r" % (address, code_of(answer)))
        view = page(owner, view_query)
        expect(re.findall(r'<div class="tv-main"[^>]*>', view) == ['<div class="tv-main">'],
               "the background %r reached the page" % address)
    answer = owner.post(with_values(design, {"bg": "Default"}))
    expect('id="tv_main"' not in page(owner, view_query), "the background stays after the default")

    return verdict()


if __name__ == "__main__":
    sys.exit(main())
