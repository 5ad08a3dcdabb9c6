"""The settings stage of the browser road: a library's manager customises its pages and keeps its
settings.

    walk_settings(road, owner, other)

owner is (account, password) of a user the administrator added, whose login the browser holds;
other is a second user. Over HTTP, as owner, the stage makes a library with a title and a price,
three records and a view. In the browser, then: from the library's list to its customisation,
where the header gets a background image and a text logo that the library's list then shows; a
preset naming the view in reverse order, added on the presets page, put into the menu
through the menu page's draft with the queries left out, and used from the library's list; the
library renamed on its settings page; the second user given reading rights without the price
(over HTTP he then sees the titles and no price); the default view set; the indexes repaired;
the library deleted after its confirmation. Every page shown is recorded (screenshot, bytes,
xmllint).

Run alone (tests/e2e/ui_settings_browser_slow_test.cc):

    ui_road_settings.py BASE_URL OUT_DIR ACCOUNT PASSWORD OTHER_ACCOUNT OTHER_PASSWORD

on an empty program directory: the first visit and both users are set up over HTTP, ACCOUNT
logs in through the login form and the stage is walked; prints "ok: N steps" and exits 0, or
prints what failed and exits 1.
"""
import json
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import field_pages_http as over_http  # noqa: E402
from bulk_pages_http import cells  # noqa: E402
from gate_table_http import close_to_others, set_rights  # noqa: E402
from ui_road_views import click, location_number, visit  # noqa: E402

# "帳簿" (the ledger) with "件名" (a title) and "価格" (a price); renamed "新しい帳簿".
LIBRARY, RENAMED = "\u5e33\u7c3f", "\u65b0\u3057\u3044\u5e33\u7c3f"
TITLE, PRICE = "\u4ef6\u540d", "\u4fa1\u683c"
RECORDS = [("apple", "120"), ("melon", "980"), ("kiwi", "45")]
# The view "価格順" (by price), the preset "新しい順" (newest first), the logo "ロゴ".
VIEW, PRESET, LOGO = "\u4fa1\u683c\u9806", "\u65b0\u3057\u3044\u9806", "\u30ed\u30b4"


def set_values(road, form, values):
    """Sets the controls of the form by name: a text, a chosen option, a ticked (true) or cleared
    (false) box, the radio button of that value."""
    missing = road.page.evaluate("""((form, values) => {
        const f = document.querySelector(form), missing = [];
        for (const [name, value] of Object.entries(values)) {
          const inputs = [...f.elements].filter(e => e.name === name);
          if (inputs.length === 0) { missing.push(name); continue; }
          for (const input of inputs) {
            if (input.type === 'radio') input.checked = input.value === value;
            else if (input.type === 'checkbox') input.checked = value === true || input.value === value;
            else input.value = value;
          }
        }
        return missing; })(%s, %s)""" % (json.dumps(form), json.dumps(values)))
    road.expect(missing == [], "%s has no %r" % (form, missing))


def make_library(visitor):
    """The library, its records and its view, made over HTTP; (did, title, price, vid)."""
    did = over_http.create_library(visitor, LIBRARY, [(TITLE, "String"), (PRICE, "Number")])
    title, price = [row[0] for row in over_http.field_rows(visitor.get("page=DBFieldList&DID=%d" % did)["text"])]
    shown = over_http.form_fields(visitor.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
    for text, number in RECORDS:
        rid, answer = over_http.add_record(visitor, did, {title: text, price: number}, shown)
        if rid is None:
            raise SystemExit("record %r not added: %r" % (text, over_http.code_of(answer)))
    form = over_http.form_fields(visitor.get("page=DBViewList&DID=%d" % did)["text"], "vl_addform")
    answer = visitor.post([[k, {"Name": VIEW, "op": "add"}.get(k, v)] for k, v in form] +
                          ([["op", "add"]] if "op" not in dict(form) else []))
    vid = over_http.number_in(answer["location"], "VID")
    if vid is None:
        raise SystemExit("the view was not added: %r" % over_http.code_of(answer))
    edit = visitor.get("page=DBViewEdit&DID=%d&VID=%d" % (did, vid))["text"]
    form = over_http.form_fields(edit, "ve_addform")
    answer = visitor.post([f for f in form if f[0] != "AID"] + [["AID", title], ["AID", price]])
    if over_http.number_in(answer["location"], "VID") is None:
        raise SystemExit("the view's columns were not added: %r" % over_http.code_of(answer))
    # A new library lets every user read it: its manager closes it, and its price to all but himself.
    uid = re.search(r'<input type="hidden" name="(\d+)" value="15">', visitor.get("page=DBDatabaseAdd")["text"]).group(1)
    close_to_others(visitor, did)
    set_rights(visitor, did, "All", [], fid=price)
    answer = visitor.post({"page": "DBLibraryRights", "CSRFTicket": visitor.ticket(), "rw": "in", "DID": did, "FID": price,
                           "op": "add", "UID": uid})
    if "saved=1" not in answer["location"]:
        raise SystemExit("the manager's price entry was not added: %r" % over_http.code_of(answer))
    return did, title, price, vid


def walk_settings(road, owner, other):
    road.linted = set()
    visitor = over_http.Visitor(road.base)
    visitor.login(*owner)
    did, title, price, vid = make_library(visitor)

    # The header: a background image and a text logo, shown on the library's list.
    visit(road, "page=DBView&DID=%d" % did)
    click(road, "#tv_customize")
    set_values(road, "#cz_headerform", {"HeaderBg": "Icon", "HeaderBgURL": "/static/header.png", "Logo": "Text",
                                        "LogoText": LOGO, "LogoLink": "db?page=DBIndex"})
    road.record("settings-header-form")
    road.submit("#cz_headerform")
    road.expect(road.page.evaluate("!!document.querySelector('#cz_saved')"), "the header was not saved: %r" % road.text()[:300])
    visit(road, "page=DBView&DID=%d" % did)
    background = road.page.evaluate("getComputedStyle(document.querySelector('.tv_headbar')).backgroundImage")
    road.expect("/static/header.png" in (background or ""), "the header's background is %r" % background)
    road.expect(road.page.evaluate("(document.querySelector('#tv_hlogo') || {}).textContent") == LOGO,
                "the logo is not shown")
    road.record("settings-customised-header")

    # A preset naming the view, newest first.
    click(road, "#tv_presets")
    set_values(road, "#ps_form0", {"Name": PRESET, "View": str(vid), "Order": True})
    road.record("settings-preset-form")
    road.submit("#ps_form0")
    sid = location_number(road, "saved")
    road.expect(sid is not None, "the preset was not added: %r" % road.text()[:300])
    sid = sid or 0

    # The menu: the preset added through the draft, the queries left out, saved.
    click(road, "#ps_menu")
    set_values(road, "#cm_form", {"SID": str(sid)})
    click(road, "#cm_add")
    road.expect(road.page.evaluate("!!document.querySelector('#cm_draft')"), "the menu shows no draft")
    road.expect(road.page.evaluate("[...document.querySelectorAll('#cm_form input[name=Menus]')].map(i => i.value)")
                [-1:] == [str(sid)], "the preset did not join the menu's items")
    set_values(road, "#cm_form", {"Query": False})
    road.record("settings-menu-draft")
    click(road, "#cm_save")
    road.expect(road.page.evaluate("!!document.querySelector('#cm_saved')"), "the menu was not saved")

    # The library's list follows: no queries, the preset offered and used.
    visit(road, "page=DBView&DID=%d" % did)
    road.expect(not road.page.evaluate("!!document.querySelector('#tv_queries')"), "the queries are still offered")
    click(road, "#tv_preset%d" % sid)
    road.expect(road.page.evaluate("(document.querySelector('#tv_viewname') || {}).textContent") == VIEW,
                "the preset did not open its view")
    road.record("settings-preset-used")
    listed = [row for _, row in cells(road.page.evaluate("document.documentElement.outerHTML")).items()]
    shown = road.page.evaluate("[...document.querySelectorAll('#tv_records td.tv-rnumber')].map(c => c.innerText.trim())")
    road.expect(len(shown) == len(RECORDS), "the preset lists records %r" % shown)
    road.expect([row[0] for row in listed] == [title for title, _ in reversed(RECORDS)],
                "the preset does not list the newest first: %r" % listed)

    # Renamed on the settings page.
    visit(road, "page=DBView&DID=%d" % did)
    click(road, "#tv_settings")
    set_values(road, "#ls_form", {"Name": RENAMED, "LockTime": "10"})
    road.record("settings-general")
    road.submit("#ls_form")
    road.expect(road.page.evaluate("(document.querySelector('#tv_hlib') || {}).textContent") == RENAMED,
                "the header does not show the new name")

    # Rights: the second user reads the records but not the price.
    click(road, "#ls_rights")
    # The second user's own entry, by his identifier: the library's maker has one of his own too.
    other_uid = road.page.evaluate("""(() => { const f = document.querySelector('form.tv-form select[name=UID]').form;
        const o = [...f.querySelector('select').options].find(o => o.text === %s); f.querySelector('select').value = o.value;
        f.submit(); return o.value; })()""" % json.dumps(other[0]))
    road.wait_loaded()
    uid = road.page.evaluate("[...document.querySelectorAll('#tv_records tr.tv-right')].map(r => r.id.split('-')[1])"
                             ".filter(k => k === %s)[0]" % json.dumps(str(other_uid)))
    road.expect(uid, "the second user got no entry: %r" % road.text()[:300])
    road.page.evaluate("""(() => { const k = %s;
        for (const n of ['Write', 'Create', 'Delete']) document.querySelector('input[form="tv_r0-' + k + '"][name=' + n + ']').checked = false;
        document.querySelector('#tv_r0-' + k).submit(); })()""" % json.dumps(uid))
    road.wait_loaded()
    road.page.evaluate("""(() => { const f = document.querySelector('#tv_field%d').nextElementSibling;
        const o = [...f.querySelector('select').options].find(o => o.text === %s); f.querySelector('select').value = o.value;
        f.submit(); })()""" % (price, json.dumps(other[0])))
    road.wait_loaded()
    road.page.evaluate("""(() => { const k = %s, fid = %d;
        for (const n of ['Read', 'Write']) document.querySelector('input[form="tv_r' + fid + '-' + k + '"][name=' + n + ']').checked = false;
        document.querySelector('#tv_r' + fid + '-' + k).submit(); })()""" % (json.dumps(uid), price))
    road.wait_loaded()
    road.record("settings-rights")
    second = over_http.Visitor(road.base)
    second.login(*other)
    seen = cells(second.get("page=DBView&DID=%d&VID=all" % did)["text"])
    flat = [value for row in seen.values() for value in row]
    road.expect(sorted(row[0] for row in seen.values()) == sorted(t for t, _ in RECORDS) and
                not any(p in flat for _, p in RECORDS), "the second user sees %r" % seen)

    # The default view.
    visit(road, "page=DBLibrarySettings&DID=%d" % did)
    click(road, "#ls_default")
    set_values(road, "#dd_formdefault", {"VID": str(vid)})
    road.record("settings-default")
    click(road, "#dd_setdefault")
    visit(road, "page=DBView&DID=%d" % did)
    road.expect(road.page.evaluate("(document.querySelector('#tv_viewname') || {}).textContent") == VIEW,
                "the list does not open the default view")

    # The indexes repaired.
    visit(road, "page=DBLibrarySettings&DID=%d" % did)
    click(road, "#ls_index")
    click(road, "#ix_repairfields")
    road.expect(road.page.evaluate("!!document.querySelector('#ix_repaired') && !!document.querySelector('#ix_fieldsok')"),
                "the repair is not reported: %r" % road.text()[:300])
    road.record("settings-index")

    # Deleted after its confirmation.
    visit(road, "page=DBLibrarySettings&DID=%d" % did)
    click(road, "#ls_delete")
    road.expect(road.page.evaluate("(document.querySelector('#ld_name') || {}).textContent") == RENAMED,
                "the confirmation does not name the library")
    road.record("settings-delete")
    click(road, "#ld_confirm")
    road.expect(location_number(road, "deleted") == did, "the library was not deleted: %r" % road.text()[:300])
    road.expect(RENAMED not in road.text(), "the top page still lists the library")
    road.record("settings-deleted")


def main():
    # The road's driver imports this stage, so its driver is taken only when the stage runs alone.
    from ui_road_browser import drive_alone
    return drive_alone("ui-road-settings-", walk_settings)


if __name__ == "__main__":
    sys.exit(main())
