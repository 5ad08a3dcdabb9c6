"""Jumping to a page of a record list over HTTP, from an empty program directory: a manager makes
a library of 45 records through the pages (twenty a page); page N of the plain list, of the list
sorted by a field both ways, of a stored query's list (answered from a field's index, and walked
record by record), of a free-text search and of a category view shows exactly the records that
python3 (or, for equal keys, as many clicks on "next") puts on that page; the pager's next,
previous and numbered links go on from a page reached by its number; a number past the last
page shows the last page, one that is no number the first; the jump box carries the selection,
the sort and the search text; the print version shows the page reached. Every page passes
xmllint.

    page_jump_http.py BASE_URL OWNER PASSWORD

Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import html
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint  # noqa: E402
from view_show_http import post_ok  # noqa: E402
from field_pages_http import (Visitor, add_record, code_of, create_library, expect, field_rows,  # noqa: E402
                              form_fields, install, number_in, verdict)

RECORDS = 45
ROWS = 20


def shown(visitor, query, what):
    """(record numbers listed, the page's text); the page must answer and pass xmllint."""
    answer = visitor.get(query)
    expect(answer["status"] == 200 and code_of(answer) == "", "%s: answered %r %r" % (what, answer["status"],
                                                                                      code_of(answer)))
    lint(answer["text"], what)
    table = re.search(r'id="tv_records">(.*?)</table>', answer["text"], re.S)
    rows = table.group(1) if table else ""
    numbers = [int(n) for n in re.findall(r'<td class="tv-rnumber"><a [^>]*>(\d+)</a>', rows)]
    return numbers, answer["text"]


def link(text, anchor_id):
    found = re.search(r'<a [^>]*id="%s" href="[^"?]*\?([^"]*)"' % anchor_id, text)
    return html.unescape(found.group(1)) if found else None


def page_no(text):
    found = re.search(r'<strong class="tv-pagenum" id="tv_pageno" aria-current="page">(\d+)</strong>', text)
    return int(found.group(1)) if found else None


def pages_of(listing):
    return [listing[i:i + ROWS] for i in range(0, len(listing), ROWS)]


def check_jumps(visitor, base, listing, what):
    """Every page of the listing by its number, and one beyond; from each, the next and previous
    links lead on to the pages python3 expects, and on the middle page every numbered link."""
    pages = pages_of(listing)

    def follow(text, anchor, n, why):
        following = link(text, anchor)
        expect(following is not None, "%s offers no %s" % (why, anchor))
        got, text = shown(visitor, following or "", "%s, %s" % (why, anchor))
        expect(got == pages[n - 1] and page_no(text) == n, "%s, %s shows %r as page %r, python3 page %d: %r"
               % (why, anchor, got, page_no(text), n, pages[n - 1]))
        return text

    for n in range(1, len(pages) + 2):
        why = "%s, page %d" % (what, n)
        got, text = shown(visitor, base + "&PN=%d" % n, why)
        at = min(n, len(pages))
        expect(got == pages[at - 1], "%s shows %r, python3 %r" % (why, got, pages[at - 1]))
        expect(page_no(text) == at, "%s is called page %r" % (why, page_no(text)))
        expect((link(text, "tv_next") is None) == (at == len(pages)), "%s: next link %r" % (why, link(text, "tv_next")))
        if at < len(pages):
            follow(text, "tv_next", at + 1, why)
        if at > 1:
            back = follow(text, "tv_prev", at - 1, why)
            # From a page reached by a link the next link goes on, back where it came from.
            follow(back, "tv_next", at, why + ", previous")
        if at == 2:
            for k in range(1, len(pages) + 1):
                if k != at:
                    follow(text, "tv_pagenum%d" % k, k, why)


def by_links(visitor, base, what):
    """The records of every page, following the next links from the first."""
    listing, query = [], base
    for n in range(1, 10):
        got, text = shown(visitor, query, "%s, page %d by the links" % (what, n))
        listing += got
        query = link(text, "tv_next")
        if query is None:
            break
    return listing


def jump_box(visitor, text, number, what):
    """The page that the jump box of the text leads to for the number."""
    form = form_fields(text, "tv_pagejumpform")
    expect(form != [], "%s offers no jump box" % what)
    query = "&".join("%s=%s" % (name, number if name == "PN" else value) for name, value in form)
    return shown(visitor, query.replace(" ", "+"), what + " through the jump box")


def save_query(owner, did, fid, expr, text):
    """A stored query of one condition, made through the query form; its id."""
    shown_form = form_fields(owner.get("page=DBQueryEdit&DID=%d" % did)["text"], "tv_queryform")
    rows = {"Name": "q%d%s" % (fid, expr), "OR": "0", "CC": "1", "OR2": "0", "CC2": "0", "FID0": str(fid)}
    answer = owner.post([[n, rows.get(n, v)] for n, v in shown_form] + [["op", "redraw"]])
    expect("DR=1" in answer["location"], "the query form was not drawn again: %r" % code_of(answer))
    fields = form_fields(owner.get(answer["location"].split("?", 1)[-1])["text"], "tv_queryform")
    rows.update({"Expr0": expr, "Text0": text})
    answer = owner.post([[n, rows.get(n, v)] for n, v in fields] + [["op", "save"]])
    qid = number_in(answer["location"], "saved")
    if qid is None:
        raise SystemExit("the query was not saved: %r" % (code_of(answer) or answer["text"][:300]))
    return qid


def main():
    base, account, password = sys.argv[1:4]
    install(base, [(account, password)])
    owner = Visitor(base)
    owner.login(account, password)
    did = create_library(owner, "pages", [("title", "String"), ("kind", "String"), ("rank", "Number")])
    title, kind, rank = [row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])]
    # The kind and the rank sort the list, and so keep an index.
    for fid in (kind, rank):
        fields = form_fields(owner.get("page=DBFieldEdit&DID=%d&FID=%d" % (did, fid))["text"], "tv_fieldform")
        answer = owner.post([f for f in fields if f[0] != "Sort"] + [["Sort", "1"]])
        expect(number_in(answer["location"], "modified") == fid,
               "field %d not made sortable: %r" % (fid, code_of(answer)))
    made = {}
    form = form_fields(owner.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
    for i in range(1, RECORDS + 1):
        # Ranks 1..45 each once, in an order unlike the record numbers'.
        values = {title: "r%02d %s" % (i, "odd" if i % 2 else "even"), kind: "odd" if i % 2 else "even",
                  rank: str(i * 17 % 46)}
        rid, answer = add_record(owner, did, values, form)
        if rid is None:
            raise SystemExit("record %d not added: %r" % (i, code_of(answer) or answer["text"][:300]))
        made[rid] = values
    numbers = sorted(made)
    by_rank = sorted(numbers, key=lambda r: int(made[r][rank]))
    odd = [r for r in numbers if made[r][kind] == "odd"]
    low = [r for r in numbers if int(made[r][rank]) <= 30]

    listing = "page=DBView&DID=%d" % did
    check_jumps(owner, listing, numbers, "the list")
    check_jumps(owner, listing + "&S=%d&R=1" % rank, list(reversed(by_rank)), "the list by rank, largest first")
    check_jumps(owner, listing + "&S=%d&R=0" % rank, by_rank, "the list by rank, smallest first")
    # Equal keys across the page breaks: a jump lands where as many clicks on "next" would.
    for reverse in (0, 1):
        walked = by_links(owner, listing + "&S=%d&R=%d" % (kind, reverse), "the list by kind")
        expect(sorted(walked) == numbers, "the list by kind (%d) by the links: %r" % (reverse, walked))
        check_jumps(owner, listing + "&S=%d&R=%d" % (kind, reverse), walked, "the list by kind (%d)" % reverse)
    # A category view runs in the order of its category field, paged as the list.
    grouped = int(post_ok(owner, {"page": "DBViewEdit", "DID": did, "op": "add", "Name": "by kind"}, "VID",
                          "adding a view") or 0)
    post_ok(owner, {"page": "DBViewEdit", "DID": did, "VID": grouped, "op": "addcolumns", "AID": [title, rank]},
            "changed", "the view's columns")
    post_ok(owner, {"page": "DBViewCalendar", "DID": did, "VID": grouped, "op": "category", "CategoryFID": kind},
            "saved", "the category setting")
    walked = by_links(owner, listing + "&VID=%d" % grouped, "the category view")
    expect(sorted(walked) == numbers, "the category view by the links: %r" % walked)
    check_jumps(owner, listing + "&VID=%d" % grouped, walked, "the category view")
    # A query that a field's index answers, and one walked record by record (a comparison).
    same = save_query(owner, did, kind, "EQ", "odd")
    check_jumps(owner, listing + "&QID=%d" % same, odd, "the query kind = odd")
    check_jumps(owner, listing + "&QID=%d&S=%d&R=1" % (same, rank),
                sorted(odd, key=lambda r: -int(made[r][rank])), "the query kind = odd by rank")
    least = save_query(owner, did, rank, "LE", "30")
    check_jumps(owner, listing + "&QID=%d" % least, low, "the query rank <= 30")
    search = "page=DBSearchResult&DID=%d&Text=odd" % did
    check_jumps(owner, search, odd, "the search for odd")
    check_jumps(owner, search + "&S=%d&R=1" % rank, sorted(odd, key=lambda r: -int(made[r][rank])),
                "the search for odd by rank")

    # The plain list knows its number of pages: the last is offered by number.
    _, text = shown(owner, listing, "the first page")
    expect((link(text, "tv_last") or "").endswith("&PN=3") and (link(text, "tv_pagenum3") or "").endswith("&PN=3"),
           "the first page does not offer the last: %r" % link(text, "tv_last"))
    _, text = shown(owner, search, "the search's first page")
    expect('<span id="tv_hits">23</span>' in text and "/ \u5168 2 \u30da\u30fc\u30b8" in text,
           "the search does not say its count and pages")
    # The print version of a page reached by its number shows that page.
    _, text = shown(owner, listing + "&PN=3", "the third page")
    got, _ = shown(owner, link(text, "tv_print") or "", "the third page's print version")
    expect(got == numbers[2 * ROWS:], "the third page's print version shows %r" % got)
    # A number that is none, or below one, shows the first page.
    for number in ("abc", "0", "-2", ""):
        got, text = shown(owner, listing + "&PN=" + number, "page %r" % number)
        expect(got == numbers[:ROWS] and page_no(text) == 1, "page %r shows %r" % (number, got))
    # A search draft that is gone lists nothing on any page.
    got, _ = shown(owner, "page=DBSearchResult&DID=%d&DR=1&SSID=%s&PN=2" % (did, "ab" * 10), "a gone draft's page 2")
    expect(got == [], "a gone draft's page 2 lists %r" % got)
    # The jump box carries the query, the sort and the search text.
    _, text = shown(owner, listing + "&QID=%d&S=%d&R=1" % (same, rank), "the query's first page")
    got, _ = jump_box(owner, text, 2, "the query by rank")
    expect(got == sorted(odd, key=lambda r: -int(made[r][rank]))[ROWS:], "the jump box of the query shows %r" % got)
    _, text = shown(owner, search, "the search's first page")
    got, _ = jump_box(owner, text, 9, "the search")
    expect(got == odd[ROWS:], "the jump box of the search shows %r" % got)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
