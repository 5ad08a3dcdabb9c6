"""The folder stage of the browser road: a user new to the installation makes folders three deep
on the top page, opens and closes them, puts a library in the deepest, hides its memo, keeps
links of his own and of the library; the administrator adds application links that the top page
then shows; a guest opens and closes the same folders across requests (his choice kept only in
the browser's cookie).

    walk_folders(road, owner, other)

owner is (account, password) of a user the administrator added, whose login the browser holds;
other is not used by this stage. Every page shown is recorded (screenshot, bytes, xmllint).

Run alone (tests/e2e/ui_folders_browser_slow_test.cc):

    ui_road_folders.py BASE_URL OUT_DIR ACCOUNT PASSWORD OTHER_ACCOUNT OTHER_PASSWORD

on an empty program directory: the first visit (guests let in) and both users are set up over
HTTP, ACCOUNT logs in through the login form and the stage is walked; prints "ok: N steps" and
exits 0, or prints what failed and exits 1.
"""
import json
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ui_road_fields import fill  # noqa: E402
from ui_road_records import login  # noqa: E402
from ui_road_views import click, location_number, visit  # noqa: E402

# The three folders, top down; the library in the deepest and its memo.
FOLDERS = ["\u4e00\u968e", "\u4e8c\u968e", "\u4e09\u968e"]
LIBRARY, MEMO = "\u5965\u306e\u5e33\u7c3f", "\u5965\u306e\u8aac\u660e"


def tree(road):
    """[(folder id, name, open)] of the tree as the top page shows it."""
    return [(int(i), n, o) for i, n, o in road.page.evaluate("""[...document.querySelectorAll('#tv_tree li.tv-folder')].map(li => {
        const a = li.querySelector('a.tv-foldername');
        return [a.id.replace('tv_folder', ''), a.textContent, !!li.querySelector('a.tv-minus')]; })""")]


def names(road):
    return [name for _, name, _ in tree(road)]


def make_folders(road):
    """The three folders, each made from the folder page of the one above; their ids."""
    ids, parent = [], 0
    for name in FOLDERS:
        visit(road, "page=DBIndex&ID=%d" % parent)
        click(road, "#tv_editfolder")
        fill(road, "#tv_addform", {"Name": name})
        click(road, "#tv_add")
        road.expect(road.page.evaluate("!!document.querySelector('#tv_folderdone')"), "%s: no notice" % name)
        found = road.page.evaluate("""[...document.querySelectorAll('#tv_subfolders a')]
            .filter(a => a.textContent === %s).map(a => +a.id.replace('tv_sub', ''))""" % json.dumps(name))
        road.expect(len(found) == 1, "%s is not listed in the folder above it" % name)
        parent = found[0] if found else 0
        ids.append(parent)
    road.record("folders-made")
    return ids


def open_and_close(road, ids, who):
    """All closed, then opened level by level with the tree's buttons, then closed at the top."""
    visit(road, "page=DBIndex")
    click(road, "#tv_closeall")
    road.expect(names(road) == FOLDERS[:1], "%s: all closed shows %r" % (who, names(road)))
    for level in range(2):
        click(road, "#tv_plus%d" % ids[level])
        road.expect(names(road) == FOLDERS[:level + 2], "%s: level %d opened shows %r" % (who, level + 1, names(road)))
    road.record("folders-open-" + who)
    # A new request keeps what was opened.
    visit(road, "page=DBIndex")
    road.expect([o for _, _, o in tree(road)] == [True, True, False], "%s: the next request shows %r" % (who, tree(road)))
    click(road, "#tv_minus%d" % ids[0])
    road.expect(names(road) == FOLDERS[:1], "%s: closing the top shows %r" % (who, names(road)))
    road.record("folders-closed-" + who)


def library_in_folder(road, folder):
    """A library made from the deepest folder's page, listed there and not at the top; its id."""
    visit(road, "page=DBIndex&ID=%d" % folder)
    click(road, "#tv_addlib")
    fill(road, "form.tv-cols", {"Cols": "1"})
    click(road, "form.tv-cols input[type=submit]")
    fill(road, "form.tv-form", {"Name": LIBRARY, "Memo": MEMO, "Name1": "\u9805\u76ee"})
    click(road, "form.tv-form input[type=submit]")
    did = location_number(road, "added")
    road.expect(did is not None, "the library was not made: %r" % road.text()[:300])
    road.expect(LIBRARY not in road.page.evaluate("document.querySelector('#tv_libraries').textContent"),
                "the library is listed at the top")
    visit(road, "page=DBIndex&ID=%d" % folder)
    road.expect(LIBRARY in road.page.evaluate("document.querySelector('#tv_libraries').textContent"),
                "the library is not listed in its folder")
    road.record("folder-library")
    return did or 0


def memo_hidden(road, did):
    click(road, "#tv_libraries a[href*='DID=%d']" % did)
    road.expect(MEMO in road.page.evaluate("(document.querySelector('#tv_libmemo') || {}).textContent || ''"),
                "the library's memo is not shown")
    click(road, "#tv_memotoggle")
    road.expect(not road.page.evaluate("!!document.querySelector('#tv_libmemo')"), "the hidden memo is still shown")
    road.record("memo-hidden")
    visit(road, "page=DBView&DID=%d" % did)
    road.expect(not road.page.evaluate("!!document.querySelector('#tv_libmemo')"), "the memo shows again on the next visit")


def links(road, did):
    """A link to the library and one to an address among the user's own, shown on the top page;
    an address among the library's links, shown on its page."""
    visit(road, "page=DBIndex")
    click(road, "#tv_mylinks")
    fill(road, "#tv_libraryform", {"AddDID": str(did)})
    click(road, "#tv_addlibrary")
    fill(road, "#tv_urlform", {"URL": "https://example.com/manual", "Alias": "\u624b\u5f15\u304d"})
    click(road, "#tv_addurl")
    road.record("my-links")
    visit(road, "page=DBIndex")
    shown = road.page.evaluate("[...document.querySelectorAll('#tv_mylinklist a')].map(a => a.textContent)")
    road.expect(shown == [LIBRARY, "\u624b\u5f15\u304d"], "the top page shows the links %r" % shown)
    visit(road, "page=DBView&DID=%d" % did)
    click(road, "#tv_liblinksedit")
    fill(road, "#tv_urlform", {"URL": "https://example.org/rules", "Alias": "\u898f\u5247"})
    click(road, "#tv_addurl")
    visit(road, "page=DBView&DID=%d" % did)
    shown = road.page.evaluate("[...document.querySelectorAll('#tv_liblinks a.tv-liblink')].map(a => a.textContent)")
    road.expect(shown == ["\u898f\u5247"], "the library's page shows the links %r" % shown)
    road.record("library-links")


def app_links(road):
    """The administrator adds two application links; the top page shows them."""
    visit(road, "page=DBAdmin")
    road.page.evaluate("document.querySelector('#tv_password').value = 'kanri-pw'")
    road.submit("form.tv-form")
    visit(road, "page=DBAppLinks")
    for name, url in (("\u65e5\u5831", "https://example.net/daily"), ("\u4e88\u5b9a", "https://example.net/plan")):
        fill(road, "#tv_addform", {"Name": name, "Url": url})
        click(road, "#tv_add")
    road.record("app-links")
    visit(road, "page=DBIndex")
    shown = road.page.evaluate("[...document.querySelectorAll('#tv_applinks a.tv-applink')].map(a => [a.textContent.trim(), a.href])")
    road.expect(shown == [["\u65e5\u5831", "https://example.net/daily"], ["\u4e88\u5b9a", "https://example.net/plan"]],
                "the top page shows the application links %r" % shown)
    road.page.evaluate("document.querySelector('#tv_applinks').scrollIntoView()")
    road.record("top-with-app-links")


def as_guest(road, ids):
    """Without any cookie: the same folders opened and closed across requests, kept only in the
    browser's "DBFolder" cookie."""
    road.page.send("Network.clearBrowserCookies")
    open_and_close(road, ids, "guest")
    click(road, "#tv_plus%d" % ids[0])
    kept = [c["value"] for c in road.page.send("Network.getAllCookies")["cookies"] if c["name"] == "DBFolder"]
    road.expect(kept == ["%d:%d" % (ids[1], ids[0])], "the guest's cookie holds %r" % kept)
    road.page.send("Network.clearBrowserCookies")
    visit(road, "page=DBIndex")
    road.expect(names(road) == FOLDERS[:1], "without the cookie the guest's tree shows %r" % names(road))


def walk_folders(road, owner, other):
    road.linted = set()
    ids = make_folders(road)
    open_and_close(road, ids, "user")
    did = library_in_folder(road, ids[2])
    memo_hidden(road, did)
    links(road, did)
    app_links(road)
    as_guest(road, ids)


def main():
    # The road's driver imports this stage, so its driver is taken only when the stage runs alone.
    from field_pages_http import install
    from ui_road_browser import drive
    base, out, account, password, other_account, other_password = sys.argv[1:7]
    install(base, [(account, password), (other_account, other_password)], guests=True)

    def walker(road):
        login(road, account, password)
        walk_folders(road, (account, password), (other_account, other_password))
    return drive(base, out, "ui-road-folders-", walker)


if __name__ == "__main__":
    sys.exit(main())
