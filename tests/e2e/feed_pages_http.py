"""Record comments and RSS feeds over HTTP, from an empty program directory: a manager makes a
library through the pages, switches comments on and sets who may write them; users and a guest
comment, and only the author or the manager deletes a comment; the manager publishes feeds and
a feed reader fetches their addresses without logging in. The feed is well-formed XML that
feedparser reads without complaint; its items, their order by each kind of item time, titles,
links and dates are the records'; a hostile title arrives as its text, a description without the
control characters XML refuses; a wrong key gets no item.

    feed_pages_http.py BASE_URL PROGRAM_ROOT

BASE_URL is lighttpd's root on a fresh installation, PROGRAM_ROOT the program directory it
serves (its data files are compared before and after a guest's visit). Prints "ok" and exits 0,
or prints what failed and exits 1.
"""
import calendar
import datetime
import hashlib
import html
import os
import re
import subprocess
import sys
import time

import feedparser

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint  # noqa: E402
from field_pages_http import (Visitor, add_field, add_record, code_of, create_library, expect, failures,  # noqa: E402
                              field_rows, form_fields, install, number_in, verdict)

JP = "\u65e5\u672c\u8a9e\u306e\u984c"  # a Japanese title
HOSTILE = "<b>&amp; ]]> " + JP
# Records in the order they are made: (title, moment typed into the DateTime field, note).
RECORDS = [("first", "2024/2/29 13:45", "\u3042\u3044\u3046\u3048\u304a\u304b\u304d\u304f"),
           (HOSTILE, "2023/12/31 23:59", "sh\x01o\x1brt"),  # control characters no XML may hold
           ("third", "2025/1/1 0:00", "x"),
           ("fourth", "2024/3/1 8:00", "y"),
           ("fifth", "2022/6/15 12:30", "z"),
           ("sixth", "2024/2/29 13:46", "w")]
DESC_LIMIT = 7  # bytes of Shift_JIS: the first note's fourth character would cross it


def site_of(n):
    """The address typed into record n's URL field."""
    return "http://example.com/item?n=%d&kind=<a>" % n


def page(visitor, query, what):
    answer = visitor.get(query)
    expect(answer["status"] == 200 and not code_of(answer), "%s: refused %r" % (what, code_of(answer)))
    lint(answer["text"], what)
    return answer["text"]


def posted(visitor, fields, what, wanted="saved=1"):
    answer = visitor.post(fields)
    expect(wanted in answer["location"], "%s: not done: %r %r" % (what, code_of(answer), answer["location"]))
    return answer


def data_fingerprint(root):
    """Every data file of the installation by name, with the digest of its bytes."""
    out = {}
    for folder, _, names in os.walk(os.path.join(root, "tva", "data")):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, root)] = hashlib.sha256(f.read()).hexdigest()
    return out


def fetch(url):
    """(status, content type, body) of the feed as curl gets it: no cookie, no login."""
    run = subprocess.run(["curl", "-s", "--max-time", "60", "-D", "-", url], capture_output=True)
    head, _, body = run.stdout.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1]) if lines and len(lines[0].split()) > 1 else 0
    kind = next((line.split(":", 1)[1].strip() for line in lines if line.lower().startswith("content-type:")), "")
    # A feed reader keeps no cookie: the fetch makes no session for it.
    expect(not any(line.lower().startswith("set-cookie:") for line in lines), "the feed set a cookie: %r" % lines)
    return status, kind, body


def well_formed(body, what):
    run = subprocess.run(["xmllint", "--noout", "-"], input=body, capture_output=True)
    expect(run.returncode == 0 and not run.stdout and not run.stderr,
           "%s: xmllint: %s" % (what, (run.stdout + run.stderr).decode("utf-8", "replace")))


def parsed(url, what):
    status, kind, body = fetch(url)
    expect(status == 200 and "charset=UTF-8" in kind, "%s: answered %r %r" % (what, status, kind))
    well_formed(body, what)
    feed = feedparser.parse(body)
    expect(not feed.bozo, "%s: feedparser: %r" % (what, feed.get("bozo_exception")))
    expect(feed.version == "rss10", "%s: not RSS 1.0 but %r" % (what, feed.version))
    return feed, body


def stamp_of(entry):
    """The entry's date as seconds since the epoch (feedparser turns it to UTC)."""
    return calendar.timegm(entry.updated_parsed)


def typed_stamp(text):
    """A moment typed into the form, in the server's (this machine's) local time."""
    return datetime.datetime.strptime(text, "%Y/%m/%d %H:%M").astimezone().timestamp()


def feed_fields(owner, did, fdid, values):
    """The feed form as the page shows it, with values chosen."""
    shown = owner.get("page=DBFeedEdit&DID=%d%s" % (did, "&FDID=%d" % fdid if fdid else ""))["text"]
    fields = form_fields(shown, "fe_form")
    chosen = dict(values)
    return [[name, chosen.pop(name, value)] for name, value in fields] + [[k, v] for k, v in chosen.items()]


def feed_form(owner, did, fdid, values):
    """The feed form with values chosen, posted."""
    return owner.post(feed_fields(owner, did, fdid, values))


def stored_query(owner, did, fid, text):
    """A stored query, made on the search form: text field fid equals text; its number."""
    shown = form_fields(owner.get("page=DBQueryEdit&DID=%d" % did)["text"], "tv_queryform")
    values = {"FID0": str(fid), "Expr0": "EQ", "Text0": text, "Name": "only " + text}
    answer = owner.post([[n, values.get(n, v)] for n, v in shown] + [["op", "save"]])
    qid = number_in(answer["location"], "saved")
    expect(qid is not None, "the query was not saved: %r" % code_of(answer))
    return qid or 0


def feed_address(owner, did, fdid):
    text = page(owner, "page=DBFeedEdit&DID=%d&FDID=%d" % (did, fdid), "the feed's page")
    found = re.search(r'<a id="fe_url" href="([^"]*)"', text)
    expect(found is not None, "the feed's page shows no address")
    return html.unescape(found.group(1)) if found else ""


def comments_shown(visitor, did, rid):
    """(comment id, its text as shown) of the record's page, in page order, and the page."""
    text = page(visitor, "page=DBRecord&DID=%d&RID=%d" % (did, rid), "the record with its comments")
    return re.findall(r'<dd class="cm-text" id="cm_text(\d+)">(.*?)(?=<form|</dd>)', text, re.S), text


def comment(visitor, did, rid, text):
    answer = visitor.post({"page": "DBRecord", "CSRFTicket": visitor.ticket(), "rw": "in", "DID": did, "RID": rid,
                           "cmOp": "add", "NewComment": text})
    expect("commented=1" in answer["location"], "the comment %r was not added: %r" % (text, code_of(answer)))


def delete_comment(visitor, did, rid, rcid):
    return visitor.post({"page": "DBRecord", "CSRFTicket": visitor.ticket(), "rw": "in", "DID": did, "RID": rid,
                         "RCID": rcid, "cmOp": "delete"})


def comment_settings(owner, did):
    text = page(owner, "page=DBCommentSettings&DID=%d" % did, "the comment settings")
    return dict(re.findall(r'<th class="cs-who" id="cs_who([^"]+)">[^<]*</th><td class="cs-mask" id="cs_mask[^"]+">([^<]*)</td>',
                           text)), text


def comments_and_rights(base, root, owner, jiro, saburo, did, rids, ids):
    settings = {"page": "DBCommentSettings", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did}
    posted(owner, dict(settings, op="valid"), "comments switched on")
    # Write without read gives both; neither removes the entry; a change without an entry
    # changes nothing.
    posted(owner, dict(settings, op="add", UID=ids["saburo"]), "saburo added")
    posted(owner, dict(settings, op="set", Key=ids["saburo"], Write="1", Read="0"), "saburo writes")
    masks, _ = comment_settings(owner, did)
    both, read_only = "\u8aad\u3080\u30fb\u66f8\u304f", "\u8aad\u3080\u3060\u3051"
    expect(masks.get(str(ids["saburo"])) == both, "write alone did not give both rights: %r" % masks)
    posted(owner, dict(settings, op="set", Key="Guest", Read="1"), "guests read")
    masks, _ = comment_settings(owner, did)
    expect(masks.get("Guest") == read_only, "read alone: %r" % masks)
    posted(owner, dict(settings, op="set", Key="Guest", Read="0", Write="0"), "guests removed")
    before, _ = comment_settings(owner, did)
    expect(before.get("Guest") not in (both, read_only), "neither right kept the guests' entry: %r" % before)
    posted(owner, dict(settings, op="set", Read="1", Write="1"), "a change without an entry")
    posted(owner, dict(settings, op="delete"), "a removal without an entry")
    after, _ = comment_settings(owner, did)
    expect(after == before, "a change without an entry changed %r into %r" % (before, after))
    posted(owner, dict(settings, op="set", Key="Guest", Write="1"), "guests write")

    # Two users and a guest comment; the newest comes first, its text escaped with its line
    # breaks kept.
    guest = Visitor(base)
    rid = rids[0]
    comment(jiro, did, rid, "jiro: <i>a</i> & b\nsecond line")
    comment(saburo, did, rid, "saburo was here")
    comment(guest, did, rid, "a guest")
    shown, text = comments_shown(owner, did, rid)
    texts = [t for _, t in shown]
    expect(texts == ["a guest", "saburo was here", "jiro: &lt;i&gt;a&lt;/i&gt; &amp; b<br>second line"],
           "comments as shown: %r" % texts)
    expect("<i>a</i>" not in text, "a comment's markup reached the page")
    ids_shown = [int(i) for i, _ in shown]
    guest_comment, saburo_comment, jiro_comment = ids_shown

    # A guest may delete no comment, not even a guest's; a user only his own; the manager any.
    for rcid in (guest_comment, jiro_comment):
        answer = delete_comment(guest, did, rid, rcid)
        expect(code_of(answer) == "13738", "a guest deleting comment %d: %r" % (rcid, code_of(answer)))
    answer = delete_comment(jiro, did, rid, saburo_comment)
    expect(code_of(answer) == "13738", "jiro deleting saburo's comment: %r" % code_of(answer))
    answer = delete_comment(jiro, did, rid, 987654)
    expect(code_of(answer) == "501", "an unknown comment: %r" % code_of(answer))
    expect([int(i) for i, _ in comments_shown(owner, did, rid)[0]] == ids_shown, "a refused deletion deleted")
    _, guest_page = comments_shown(guest, did, rid)
    expect('id="cm_delete' not in guest_page, "a guest is offered a deletion")
    for who, rcid in ((owner, guest_comment), (jiro, jiro_comment)):
        answer = delete_comment(who, did, rid, rcid)
        expect("uncommented=1" in answer["location"], "deleting %d: %r" % (rcid, code_of(answer)))
    expect([int(i) for i, _ in comments_shown(owner, did, rid)[0]] == [saburo_comment], "the deletions")

    # A guest's look at the comments writes nothing; a user's is noted in his profile.
    fingerprint = data_fingerprint(root)
    comments_shown(guest, did, rid)
    expect(data_fingerprint(root) == fingerprint, "a guest's visit changed the data files")
    comments_shown(saburo, did, rid)
    expect(data_fingerprint(root) != fingerprint, "a user's look at the comments was not noted")

    # Comments off: neither shown nor taken.
    posted(owner, dict(settings, op="valid"), "comments switched off")
    _, text = comments_shown(owner, did, rid)
    expect("cm_comments" not in text, "comments shown while switched off")
    answer = jiro.post({"page": "DBRecord", "CSRFTicket": jiro.ticket(), "rw": "in", "DID": did, "RID": rid,
                        "cmOp": "add", "NewComment": "late"})
    expect(code_of(answer) == "13739", "a comment while switched off: %r" % code_of(answer))
    posted(owner, dict(settings, op="valid"), "comments switched on again")
    return saburo_comment


def feeds(base, owner, did, rids, made, fids, ids):
    title, moment, note = fids["title"], fids["moment"], fids["note"]
    answer = feed_form(owner, did, 0, {"Name": "", "ItemTitleFID": title, "ItemMTimeFID": "c"})
    expect(code_of(answer) == "10204", "a feed without a name: %r" % code_of(answer))
    answer = feed_form(owner, did, 0, {"Name": "news", "ItemTitleFID": title, "ItemMTimeFID": "c",
                                       "ItemDescFID": note, "ItemDescLimit": DESC_LIMIT, "MaxViewItem": 100})
    fdid = number_in(answer["location"], "FDID")
    expect(fdid is not None, "the feed was not made: %r" % code_of(answer))
    if fdid is None:
        return
    answer = feed_form(owner, did, 0, {"Name": "news", "ItemTitleFID": title, "ItemMTimeFID": "c"})
    expect(code_of(answer) == "13630", "a second feed of the same name: %r" % code_of(answer))
    listed = page(owner, "page=DBFeedList&DID=%d" % did, "the feed list")
    expect(len(re.findall(r'<td class="fd-id">', listed)) == 1, "refused feeds were kept")
    url = feed_address(owner, did, fdid)
    expect(re.fullmatch(r"http://127\.0\.0\.1:\d+/db/db%d_%d\.rdf\?page=DBRSS10&did=%d&fdid=%d&key=[0-9a-z]{33}%d"
                        r"&ct=1&ext=\.rdf" % (did, fdid, did, fdid, fdid), url) is not None, "the address: %r" % url)

    # Fields stored that can no longer serve (a Text title, a description field that is gone) are
    # pointed out on the feed's page; chosen again, the warnings go.
    for values, shown, what in (({"ItemTitleFID": note}, "fe_badtitle", "a Text title"),
                                ({"ItemDescFID": "999"}, "fe_baddesc", "a missing description field")):
        posted(owner, feed_fields(owner, did, fdid, values), what)
        text = page(owner, "page=DBFeedEdit&DID=%d&FDID=%d" % (did, fdid), what)
        expect('id="%s"' % shown in text, "%s is not pointed out" % what)
        posted(owner, feed_fields(owner, did, fdid, {"ItemTitleFID": title, "ItemDescFID": note}), what + " mended")
        text = page(owner, "page=DBFeedEdit&DID=%d&FDID=%d" % (did, fdid), what + " mended")
        expect('id="fe_badtitle"' not in text and 'id="fe_baddesc"' not in text, "%s: the warning stays" % what)

    # Newest first by creation time: the items, titles, links and dates are the records'.
    feed, body = parsed(url, "the feed by creation time")
    entries = feed.entries
    expect([e.title for e in entries] == [r[0] for r in reversed(RECORDS)],
           "titles by creation time: %r" % [e.title for e in entries])
    expect(b"<b>" not in body and b"]]>" not in body, "the hostile title was written raw")
    expect([e.link for e in entries] == ["%s/db?page=DBRecord&DID=%d&RID=%d" % (base, did, rid) for rid in reversed(rids)],
           "links: %r" % [e.link for e in entries])
    for entry, (before, after) in zip(entries, reversed(made)):
        expect(before <= stamp_of(entry) <= after, "%s: made between %r and %r, dated %r" %
               (entry.title, before, after, entry.get("updated")))
    first = entries[-1]
    shown_desc = first.get("description", "")
    cut = shown_desc[:-3] if shown_desc.endswith("...") else shown_desc
    expect(cut and RECORDS[0][2].startswith(cut) and len(cut.encode("cp932")) <= DESC_LIMIT,
           "the description cut at %d bytes: %r" % (DESC_LIMIT, shown_desc))
    expect(entries[-2].get("description") == "short",
           "a short description, its control characters left out: %r" % entries[-2].get("description"))
    expect(feed.feed.title == "news", "the channel: %r" % feed.feed.get("title"))

    # A wrong key, a key in other letters, another feed's number: an answer without items.
    key = re.search(r"key=([0-9a-z]+)", url).group(1)
    for wrong in (url.replace(key, key[:-1] + ("1" if key[-1] != "1" else "2")), url.replace(key, key.upper()),
                  url.replace("key=" + key, "key="), url.replace("fdid=%d" % fdid, "fdid=%d" % (fdid + 50))):
        status, _, body = fetch(wrong)
        well_formed(body, "a wrong key")
        expect(b"<item" not in body and not feedparser.parse(body).entries and b"<error" in body,
               "a wrong key got items: %r" % body[:300])

    # By last change, by latest comment (only the records with comments), by the DateTime
    # field; at most the item count, raised to its least.
    def reorder(values, what):
        answer = feed_form(owner, did, fdid, values)
        expect("saved=1" in answer["location"], "%s: not saved: %r" % (what, code_of(answer)))
        return parsed(url, what)[0].entries

    changed = []
    for rid in (rids[2], rids[0]):
        time.sleep(1.05)
        opened = owner.open(form_fields(owner.get("page=DBRecordEdit&DID=%d&RID=%d" % (did, rid))["text"], "tv_openform"))
        form = form_fields(opened["text"], "tv_recordform")
        answer = owner.post([[name, "changed" if name == str(note) else value] for name, value in form])
        expect(number_in(answer["location"], "RID") == rid, "record %d not saved again: %r" % (rid, code_of(answer)))
        changed.append(rid)
    entries = reorder({"ItemMTimeFID": "m"}, "the feed by last change")
    expect([e.link.rsplit("=", 1)[1] for e in entries][:2] == [str(rids[0]), str(rids[2])],
           "by last change: %r" % [e.title for e in entries])

    time.sleep(1.05)
    comment(owner, did, rids[3], "on the fourth")
    entries = reorder({"ItemMTimeFID": "k", "ItemDescFID": "Comment", "ItemDescLimit": 200}, "the feed by latest comment")
    expect([e.title for e in entries] == ["fourth", "first"], "by latest comment: %r" % [e.title for e in entries])
    expect(entries[0].get("description", "").strip() == "on the fourth", "comments as the description: %r" %
           entries[0].get("description"))

    entries = reorder({"ItemMTimeFID": moment, "MaxViewItem": 3, "ItemDescFID": ""}, "the feed by its date field")
    by_moment = sorted(RECORDS, key=lambda r: typed_stamp(r[1]), reverse=True)
    expect([e.title for e in entries] == [r[0] for r in by_moment[:5]],
           "by the date field, five at least: %r" % [e.title for e in entries])
    for entry, record in zip(entries, by_moment):
        expect(stamp_of(entry) == typed_stamp(record[1]), "%s dated %r, typed %r" % (entry.title, entry.get("updated"),
                                                                                    record[1]))

    # A "url" feed links each item to its URL field's value.
    entries = reorder({"Type": "url", "ItemURLFID": fids["site"]}, "the feed linking to its URL field")
    expect([e.link for e in entries] == [site_of(RECORDS.index(r)) for r in by_moment[:5]],
           "links of the URL field: %r" % [e.link for e in entries])
    reorder({"Type": "record"}, "the feed linking to records again")

    # A stored query's records only.
    qid = stored_query(owner, did, title, "fourth")
    entries = reorder({"QID": qid, "ItemMTimeFID": "c"}, "the feed of a stored query")
    expect([e.title for e in entries] == ["fourth"], "the query's feed: %r" % [e.title for e in entries])
    entries = reorder({"QID": 0, "ItemMTimeFID": moment}, "the feed of all records again")

    # A copy gets its own key; a deletion takes the address with it.
    answer = owner.post({"page": "DBFeedEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "FDID": fdid,
                         "op": "copy"})
    copy = number_in(answer["location"], "FDID")
    expect(copy is not None and copy != fdid, "the copy: %r" % code_of(answer))
    if copy:
        copied = feed_address(owner, did, copy)
        expect(copied != url and len(parsed(copied, "the copy")[0].entries) == 5, "the copy's feed: %r" % copied)
        # Its rights: jiro alone, everybody else's box cleared.
        posted(owner, {"page": "DBFeedEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "FDID": copy,
                       "op": "rights", str(ids["jiro"]): "15"}, "the copy's rights", "rightsSaved=1")
        boxes = dict(re.findall(r'<input type="checkbox" id="fe_box(\w+)" name="\w+" value="15"( checked)?>',
                                page(owner, "page=DBFeedEdit&DID=%d&FDID=%d" % (did, copy), "the copy's rights")))
        expect(boxes.get("All") == "" and boxes.get(str(ids["jiro"])) == " checked" and boxes.get("User") == "",
               "the copy's rights as shown: %r" % boxes)
    answer = owner.post({"page": "DBFeedEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "FDID": fdid,
                         "op": "delete"})
    expect("deleted=1" in answer["location"], "the deletion: %r" % code_of(answer))
    status, _, body = fetch(url)
    expect(b"<item" not in body, "a deleted feed still answers items")


def main():
    base, root = sys.argv[1], sys.argv[2]
    admin = install(base, [("hanako", "hana-pw"), ("jiro", "jiro-pw"), ("saburo", "sabu-pw")], guests=True)
    text = admin.get("page=DBAdminUsers")["text"]
    ids = {account: int(uid) for uid, account in
           re.findall(r'<td class="tv-uid">(\d+)</td><td class="tv-username">[^<]*</td><td class="tv-account">([^<]*)</td>',
                      text)}
    owner, jiro, saburo = Visitor(base), Visitor(base), Visitor(base)
    owner.login("hanako", "hana-pw")
    jiro.login("jiro", "jiro-pw")
    saburo.login("saburo", "sabu-pw")
    did = create_library(owner, "\u30d5\u30a3\u30fc\u30c9\u306e\u5e33\u7c3f",
                         [("title", "String"), ("note", "Text"), ("site", "URL")])
    add_field(owner, did, {"Type": "DateTime", "Name": "moment", "Text": "1"})
    fids = {name: fid for fid, _, name, _ in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])}
    # The library's page leads its managers to the feeds and the comment settings.
    view = page(owner, "page=DBView&DID=%d" % did, "the library")
    for link in ("page=DBFeedList&amp;DID=%d" % did, "page=DBCommentSettings&amp;DID=%d" % did):
        expect(link in view, "the library's page has no link to %s" % link)
    form = form_fields(owner.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
    rids, made = [], []
    for n, (title, moment, note) in enumerate(RECORDS):
        if n:
            time.sleep(1.05)
        before = int(time.time())
        rid, answer = add_record(owner, did, {fids["title"]: title, fids["note"]: note, "Text%d" % fids["moment"]: moment,
                                              fids["site"]: site_of(n)}, form)
        made.append((before, int(time.time()) + 1))
        expect(rid is not None, "record %r not added: %r" % (title, code_of(answer)))
        rids.append(rid)
    if failures:
        print("\n".join(failures))
        return 1
    comments_and_rights(base, root, owner, jiro, saburo, did, rids, ids)
    bare = create_library(owner, "flags only", [("flag", "Boolean")])
    listed = page(owner, "page=DBFeedList&DID=%d" % bare, "the feeds of a library of flags")
    expect('id="fd_notitle"' in listed and 'id="fd_add"' not in listed,
           "a library without a title field offers to add a feed")
    shown = page(owner, "page=DBFeedEdit&DID=%d" % bare, "a feed form of a library of flags")
    expect('id="fe_descfid"' not in shown, "a description choice without any field that can describe")
    feeds(base, owner, did, rids, made, fids, ids)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
