"""The maintenance stage of the browser road: the maintenance window and the conversion of data of
an earlier version, walked in the browser by the administrator while a second browser visits.

    ui_road_maint.py window BASE_URL PROGRAM_DIR OUT_DIR ACCOUNT PASSWORD
    ui_road_maint.py convert BASE_URL PROGRAM_DIR OUT_DIR ACCOUNT PASSWORD

window, on an empty program directory: the first visit and the user are set up over HTTP and
the user makes a library there; the administrator logs in on his page in the first browser and
sets a window from now to midnight with a message. A second browser then gets the maintenance
page with the message on every page, while the first downloads the library's store file, repairs
the creation-time indexes to the end and cancels the window; the second browser is let in again.

convert, on the same installation after the test gave its main store and libraries the layout of
earlier versions (tests/support/old_installation.h): every page of the administrator's browser
lands on the conversion page, whose first post gives the browser the session to convert in.
While its first slice is held up by a library store that this
script holds, the second browser sees the busy page; let go, the conversion runs to its end,
lists the newer library as not converted, and the pages work again: the converted library shows
its views, the old one's among them.

Every page shown is recorded (screenshot, bytes, xmllint). Prints "ok: N steps" and exits 0, or
prints what failed and exits 1.
"""
import fcntl
import glob
import json
import os
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from field_pages_http import Visitor, create_library, install  # noqa: E402
from tag_cells_browser import Page, kill_browser, start_browser  # noqa: E402
from ui_road_admin import admin_enters, click, type_into  # noqa: E402
from ui_road_browser import Road, drive, shows  # noqa: E402
from ui_road_fields import wait_left  # noqa: E402
from ui_road_records import login  # noqa: E402

# The window's message: "システム更新中" (the system is being updated).
MESSAGE = "\u30b7\u30b9\u30c6\u30e0\u66f4\u65b0\u4e2d"
# "標準ビュー", the name the conversion gives a library's old single view.
STANDARD_VIEW = "\u6a19\u6e96\u30d3\u30e5\u30fc"


def second_browser(base, out):
    """A browser of its own (no cookie of the first), as a Road recording into out."""
    profile = tempfile.mkdtemp(prefix="ui-road-maint-second-")
    browser, port = start_browser(profile)
    page = Page(port)
    page.send("Page.enable")
    page.send("Runtime.enable")
    road = Road(page, base, out)
    road.close = lambda: kill_browser(browser, profile)
    return road


def beside_second(road, walker, program_dir, user):
    """walker(road, other, program_dir, user) with other a second browser recording into road's
    out/second; its failures join road's."""
    other = second_browser(road.base, os.path.join(road.out, "second"))
    os.makedirs(other.out, exist_ok=True)
    try:
        walker(road, other, program_dir, user)
    finally:
        other.close()
        road.failures.extend("second browser: " + failure for failure in other.failures)


def follow_next(road):
    """Posts the page's next slice until the last one was shown."""
    for _ in range(20):
        if not shows(road, "#tv_next"):
            break
        click(road, "#tv_next")
        road.wait_loaded()


def walk_window(road, other, program_dir, user):
    admin_enters(road)
    road.open("page=DBMaintenanceTime")
    road.expect(shows(road, "#tv_maintenancelinks") and not shows(road, "#tv_holder"), "the window's page: %r" % road.text()[:300])
    now = time.localtime()
    type_into(road, {"tv_sethour": str(now.tm_hour), "tv_setminute": str(now.tm_min), "tv_endhour": "24",
                     "tv_endminute": "0", "tv_text": MESSAGE})
    click(road, "#tv_save")
    road.wait_loaded()
    road.expect(shows(road, "#tv_saved") and shows(road, "#tv_holder"), "the window was not set: %r" % road.text()[:300])
    road.record("window-set")

    # Everybody else gets the maintenance page with the message, whatever page they ask for.
    for query in ("page=DBIndex", "page=DBMaintenanceTime", "page=DBAdmin"):
        other.open(query)
        road.expect(MESSAGE in other.text() and "10105" in other.page.evaluate("document.documentElement.outerHTML"),
                    "%s in the window: %r" % (query, other.text()[:300]))
    other.record("maintenance-page")

    # The holder downloads a library's store file through the browser.
    downloads = os.path.join(road.out, "downloads")
    os.makedirs(downloads, exist_ok=True)
    road.page.send("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    road.open("page=DBFileQel")
    road.record("store-files")
    link = road.page.evaluate("(document.querySelector('a[id^=tv_download]') || {}).id || ''")
    road.expect(link != "", "no store file offered: %r" % road.text()[:300])
    library = link[len("tv_download"):]
    road.page.evaluate("document.getElementById(%s).click()" % json.dumps(link))
    wanted = os.path.getsize(os.path.join(program_dir, "tva", "data", "db", library + ".qel"))
    deadline, got = time.time() + 30, []
    while time.time() < deadline:
        got = [p for p in glob.glob(os.path.join(downloads, "*.qel")) if os.path.getsize(p) == wanted]
        if got:
            break
        time.sleep(0.1)
    road.expect(len(got) == 1, "the store file was not downloaded whole: %r" % os.listdir(downloads))
    if got:
        with open(got[0], "rb") as f, open(os.path.join(program_dir, "tva", "data", "db", library + ".qel"), "rb") as g:
            road.expect(f.read() == g.read(), "the downloaded store differs from the library's")
    road.page.send("Browser.setDownloadBehavior", {"behavior": "default"})

    # The creation-time indexes repaired in slices to the end.
    road.open("page=DBRepairCreateTimeIndexConfirm")
    road.record("repair-confirm")
    click(road, "#tv_repair")
    road.wait_loaded()
    follow_next(road)
    road.expect(shows(road, "#tv_done") and road.page.evaluate("document.getElementById('tv_libcount').innerText") == "1",
                "the repair did not end with the one library: %r" % road.text()[:300])
    road.record("repair-done")

    road.open("page=DBMaintenanceTime")
    click(road, "#tv_cancel")
    road.wait_loaded()
    road.expect(shows(road, "#tv_cancelled"), "the window was not cancelled: %r" % road.text()[:300])
    road.record("window-cancelled")
    other.open("page=DBIndex")
    road.expect(MESSAGE not in other.text() and "10105" not in other.page.evaluate("document.documentElement.outerHTML"),
                "the second browser is still shut out: %r" % other.text()[:300])
    other.record("after-window")


def walk_convert(road, other, program_dir, user):
    admin_enters_old_data(road)
    for query in ("page=DBIndex", "page=DBAdminUsers", "page=DBView&DID=1"):
        road.open(query)
        road.expect(shows(road, "#tv_keyform"), "%s does not land on the conversion: %r" % (query, road.text()[:300]))
    road.record("convert-landing")
    # The answer to the first post gives this browser the session the conversion runs in.
    click(road, "#tv_prepare")
    road.wait_loaded()
    road.expect(shows(road, "#tv_convertform"), "the conversion is not offered: %r" % road.text()[:300])
    road.record("convert-ready")

    # The first slice waits for a library store this script holds; meanwhile its marker is there.
    with open(os.path.join(program_dir, "old-installation")) as f:
        versions = {version: number for number, version in (line.split() for line in f)}
    held = open(os.path.join(program_dir, "tva", "data", "db", versions["none"] + ".qel"), "rb")
    fcntl.flock(held, fcntl.LOCK_EX)
    try:
        road.page.evaluate("window.__tvLeaving = true; document.querySelector('#tv_convert').click()")
        deadline = time.time() + 30
        while time.time() < deadline and not os.path.isdir(os.path.join(program_dir, "Convert")):
            time.sleep(0.05)
        road.expect(os.path.isdir(os.path.join(program_dir, "Convert")), "the conversion did not start")
        # Asked while the slice waits (well within the store wait of ten seconds).
        other.page.send("Page.navigate", {"url": other.base + "/db?page=DBIndex"})
        deadline = time.time() + 6
        while time.time() < deadline and not shows(other, "#tv_convertbusy"):
            time.sleep(0.1)
        other.wait_loaded()
        road.expect(shows(other, "#tv_convertbusy"), "the second browser is not shown the busy page: %r" % other.text()[:300])
        other.record("convert-busy")
    finally:
        fcntl.flock(held, fcntl.LOCK_UN)
        held.close()
    wait_left(road, 60)
    follow_next(road)
    road.expect(shows(road, "#tv_converted"), "the conversion did not end: %r" % road.text()[:300])
    broken = road.page.evaluate("[...document.querySelectorAll('#tv_brokendbs .tv-broken')].map(e => e.innerText)")
    road.expect(broken == [versions["9"]], "the newer library is not listed alone: %r" % broken)
    road.record("converted")
    road.expect(not os.path.exists(os.path.join(program_dir, "Convert")), "the conversion left its folder")

    # The pages work again, and the converted library shows its views to the user.
    road.open("page=DBIndex")
    road.expect(not shows(road, "#tv_keyform"), "the top page still lands on the conversion")
    road.record("top-after")
    other.open("page=DBIndex")
    road.expect(not shows(other, "#tv_convertbusy"), "the second browser still sees the busy page")
    login(road, *user)
    road.open("page=DBView&DID=%s" % versions["none"])
    road.expect(STANDARD_VIEW in road.page.evaluate("document.documentElement.outerHTML"),
                "the converted library does not show its old view: %r" % road.text()[:300])
    road.record("converted-library")


def admin_enters_old_data(road):
    """The administrator's login, which the conversion page asks for before anything else."""
    road.open("page=DBConvert")
    if shows(road, "#tv_password"):
        road.page.evaluate("document.querySelector('#tv_password').value = 'kanri-pw'")
        road.submit("form.tv-form")
    road.open("page=DBConvert")
    road.expect(shows(road, "#tv_keyform"), "the administrator does not reach the conversion: %r" % road.text()[:300])


def main():
    stage, base, program_dir, out, account, password = sys.argv[1:7]
    if stage == "window":
        install(base, [(account, password)])
        user = Visitor(base)
        user.login(account, password)
        create_library(user, "maint", [("\u4ef6\u540d", "Text")])
    walker = walk_window if stage == "window" else walk_convert
    return drive(base, out, "ui-road-maint-", lambda road: beside_second(road, walker, program_dir, (account, password)))


if __name__ == "__main__":
    sys.exit(main())
