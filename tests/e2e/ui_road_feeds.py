"""The comment and feed stage of the browser road: a user new to the installation opens his
library's records to comments, two users comment, a guest cannot delete a comment and the
library's manager can; then he publishes an RSS feed and a feed reader fetches its address.

    walk_feeds(road, owner, other)

owner and other are (account, password) of users the administrator added, whose login the
browser holds for owner. Over HTTP, as owner, the stage makes a library with a title and a note
and two records. In the browser, then: from the library's list to its comment settings, where
comments are switched on; on a record's page owner writes a comment, other (in a browser of his
own) writes another and is offered the deletion of his own only; a guest over HTTP is refused
the deletion of either (13738) and offered none; owner, the manager, deletes other's comment.
From the library's list to its feeds, a feed is added through its form and its page shows the
address, which a feed reader (no cookie) fetches: feedparser reads the two records, newest
first. Every page shown is recorded (screenshot, bytes, xmllint).

Run alone (tests/e2e/ui_feeds_browser_slow_test.cc):

    ui_road_feeds.py BASE_URL OUT_DIR ACCOUNT PASSWORD OTHER_ACCOUNT OTHER_PASSWORD

on an empty program directory: the first visit (guests let in) and both users are set up over
HTTP, ACCOUNT logs in through the login form and the stage is walked; prints "ok: N steps" and
exits 0, or prints what failed and exits 1.
"""
import html
import json
import os
import re
import sys
import time
import urllib.request

import feedparser

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import field_pages_http as over_http  # noqa: E402
from ui_road_records import as_other  # noqa: E402
from ui_road_views import click, location_number, visit  # noqa: E402

TITLES = ["\u6700\u521d\u306e\u8a18\u9332", "\u6b21\u306e\u8a18\u9332 <&>"]
MINE, THEIRS = "\u7ba1\u7406\u8005\u306e\u30b3\u30e1\u30f3\u30c8", "\u307b\u304b\u306e\u4eba\u306e\u30b3\u30e1\u30f3\u30c8"


def comment_ids(road):
    return road.page.evaluate("[...document.querySelectorAll('#cm_list dd.cm-text')].map(d => +d.id.slice(7))")


def write_comment(road, did, rid, text):
    visit(road, "page=DBRecord&DID=%d&RID=%d" % (did, rid))
    road.page.evaluate("document.querySelector('#cm_new').value = %s" % json.dumps(text))
    road.submit("#cm_addform")
    road.expect(road.page.evaluate("!!document.querySelector('#cm_added')") and text in road.text(),
                "the comment %r was not shown as added: %r" % (text, road.text()[:300]))


def walk_feeds(road, owner, other):
    road.linted = set()
    visitor = over_http.Visitor(road.base)
    visitor.login(*owner)
    did = over_http.create_library(visitor, "\u30b3\u30e1\u30f3\u30c8\u3068\u30d5\u30a3\u30fc\u30c9",
                                   [("title", "String"), ("note", "Text")])
    fids = {name: fid for fid, _, name, _ in
            over_http.field_rows(visitor.get("page=DBFieldList&DID=%d" % did)["text"])}
    rids = []
    for n, title in enumerate(TITLES):
        if n:
            time.sleep(1.05)  # the feed orders by creation time, kept to the second
        rid, answer = over_http.add_record(visitor, did, {fids["title"]: title, fids["note"]: "note %d" % n})
        road.expect(rid is not None, "record %r not added: %r" % (title, over_http.code_of(answer)))
        rids.append(rid or 0)
    rid = rids[0]

    # Comments switched on from the library's page.
    visit(road, "page=DBView&DID=%d" % did)
    click(road, "#tv_commentsettings")
    click(road, "#cs_toggle")
    road.expect(road.page.evaluate("!!document.querySelector('#cs_saved')"), "the switch was not saved")
    road.record("feeds-comments-on")

    write_comment(road, did, rid, MINE)
    road.record("feeds-comment-mine")

    def theirs(road):
        write_comment(road, did, rid, THEIRS)
        shown = comment_ids(road)
        offered = road.page.evaluate("[...document.querySelectorAll('#cm_list input[id^=cm_delete]')].map(b => +b.id.slice(9))")
        road.expect(len(shown) == 2 and offered == shown[:1], "the other user sees %r, may delete %r" % (shown, offered))
        road.record("feeds-comment-theirs")
    as_other(road, owner, other, theirs)

    visit(road, "page=DBRecord&DID=%d&RID=%d" % (did, rid))
    newest, oldest = comment_ids(road)
    texts = road.page.evaluate("[...document.querySelectorAll('#cm_list dd.cm-text')].map(d => d.firstChild.textContent)")
    road.expect(texts == [THEIRS, MINE], "comments newest first: %r" % texts)

    # A guest may read them but delete none.
    guest = over_http.Visitor(road.base)
    page = guest.get("page=DBRecord&DID=%d&RID=%d" % (did, rid))["text"]
    road.expect(THEIRS in page and "cm_delete" not in page, "a guest's view of the comments: %r" % page[:300])
    for rcid in (newest, oldest):
        answer = guest.post({"page": "DBRecord", "CSRFTicket": guest.ticket(), "rw": "in", "DID": did, "RID": rid,
                             "RCID": rcid, "cmOp": "delete"})
        road.expect(over_http.code_of(answer) == "13738", "a guest deleting %d: %r" % (rcid, over_http.code_of(answer)))

    # The manager deletes the other user's comment.
    click(road, "#cm_delete%d" % newest)
    road.expect(road.page.evaluate("!!document.querySelector('#cm_deleted')") and comment_ids(road) == [oldest],
                "the manager's deletion: %r" % comment_ids(road))
    road.record("feeds-comment-deleted")

    # A feed from the library's page: its form offers the title field, its page the address.
    visit(road, "page=DBView&DID=%d" % did)
    click(road, "#tv_feeds")
    click(road, "#fd_add")
    offered = road.page.evaluate("[...document.querySelector('#fe_title').options].map(o => +o.value)")
    road.expect(offered == [fids["title"]], "title fields offered: %r" % offered)
    road.page.evaluate("document.querySelector('#fe_descfid').value = %s" % json.dumps(str(fids["note"])))
    road.submit("#fe_form")
    fdid = location_number(road, "FDID")
    road.expect(fdid is not None and road.page.evaluate("!!document.querySelector('#fe_saved')"),
                "the feed was not saved: %r" % road.text()[:300])
    road.record("feeds-feed-made")
    address = html.unescape(road.page.evaluate("document.querySelector('#fe_url').getAttribute('href')") or "")
    road.expect(address.startswith(road.base + "/db/db%d_%d.rdf?page=DBRSS10&" % (did, fdid or 0)),
                "the feed's address: %r" % address)
    with urllib.request.urlopen(address) as response:
        feed = feedparser.parse(response.read())
    road.expect(not feed.bozo and [e.title for e in feed.entries] == TITLES[::-1],
                "the fetched feed: %r %r" % (feed.get("bozo_exception"), [e.title for e in feed.entries]))
    road.expect([e.link.rsplit("=", 1)[1] for e in feed.entries] == [str(r) for r in rids[::-1]],
                "the feed's links: %r" % [e.link for e in feed.entries])
    visit(road, "page=DBView&DID=%d" % did)
    click(road, "#tv_feeds")
    road.expect(road.page.evaluate("!!document.querySelector('#fd_url%d')" % (fdid or 0)), "the feed is not listed")
    road.record("feeds-feed-listed")


def main():
    # The road's driver imports this stage, so its driver is taken only when the stage runs alone.
    from field_pages_http import install
    from ui_road_browser import drive
    from ui_road_records import login
    base, out, account, password, other_account, other_password = sys.argv[1:7]
    install(base, [(account, password), (other_account, other_password)], guests=True)

    def walker(road):
        login(road, account, password)
        walk_feeds(road, (account, password), (other_account, other_password))
    return drive(base, out, "ui-road-feeds-", walker)


if __name__ == "__main__":
    sys.exit(main())
