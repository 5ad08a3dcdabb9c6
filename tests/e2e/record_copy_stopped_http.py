"""A record copy run left part way, through lighttpd from an empty program directory: a manager
copies 25 records, each with an attachment (ten files end a step, so the run takes three steps),
with the operation log switched on in both libraries. After the first step the source's record
list and the top page say that the copy has not ended, with its count, and the log holds the
run's lines for what it copied. The first step sent again (Back and reload) while the run goes
on copies nothing and answers where the run stands. The browser then closes: the words' link
takes the run up, and it copies only what it had not copied; its last step sent again copies and
logs nothing more. At the end the words are gone, the destination holds every source record
exactly once, the log's last line says the run's count, and the link followed again says that
the run is done.

    record_copy_stopped_http.py BASE_URL OWNER PASSWORD

Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import html
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint, listed  # noqa: E402
from field_pages_http import (Visitor, add_field, code_of, create_library, expect, failures,  # noqa: E402
                              form_fields, install, number_in)
from library_log_calls_http import log_lines  # noqa: E402
from library_log_http import switch  # noqa: E402
from record_copy_pages_http import fields_of, multipart  # noqa: E402

NAMES = ["item-%02d" % n for n in range(1, 26)]
COPY_RUN = "\u30ec\u30b3\u30fc\u30c9\u30b3\u30d4\u30fc(\u5b9f\u884c)"
COPY_ADD = "\u30ec\u30b3\u30fc\u30c9\u30b3\u30d4\u30fc(\u8ffd\u52a0)"


def step_shown(answer, what):
    """(count, the next step's form or None) of a step's answer."""
    lint(answer["text"], what)
    count = re.search(r'<span id="rr_count">(\d+)</span>', answer["text"])
    expect(count is not None, "%s shows no count: %r" % (what, code_of(answer) or answer["text"][-400:]))
    return (int(count.group(1)) if count else None), (form_fields(answer["text"], "rr_nextform") or None)


def said(visitor, did, words_id="copystopped", link_id="copyfinish"):
    """{id: (count, the finishing link's query)} of the words about a stopped copy on the record
    list and on the top page (the same on both, or a failure noted); with the other ids, of the
    words about a copy that can only be ended."""
    found = []
    for query in ("page=DBView&DID=%d" % did, "page=DBIndex"):
        text = visitor.get(query)["text"]
        words = {}
        for wid, body in re.findall(r'<p class="tv-error" id="(tv_%s%d-\d+)">(.*?)</p>' % (words_id, did), text, re.S):
            count = re.search(r"(\d+) \u4ef6", body)
            link = re.search(r'<a id="tv_%s[^"]*" href="[^"?]*\?([^"]*)">' % link_id, body)
            words[wid] = (int(count.group(1)) if count else None, html.unescape(link.group(1)) if link else None)
        found.append(words)
    expect(found[0] == found[1], "the record list says %r, the top page %r" % (found[0], found[1]))
    return found[0]


def names_in(visitor, did, title):
    """The title of every record the destination lists, sorted."""
    heads = [int(f) for f in re.findall(r'<th class="tv-field" id="tv_head(\d+)"', visitor.get("page=DBView&DID=%d" % did)["text"])]
    return sorted(dict(zip(heads, cells)).get(title) for cells in listed(visitor, did).values())


def copy_lines(visitor, did):
    return [line for line in log_lines(visitor, did) if COPY_RUN in line or COPY_ADD in line]


def finished_once(owner, src, dest, title, runs, what):
    """After a stopped run of 25 records was finished, as the runs-th: no words left, each record
    in the destination once for each run, the destination's log ending with 25."""
    expect(said(owner, src) == {}, "%s: still said after the finish: %r" % (what, said(owner, src)))
    got = names_in(owner, dest, title)
    expect(got == sorted(NAMES * runs), "%s: the destination holds %d records, not each of %d once more"
           % (what, len(got), len(NAMES)))
    added = copy_lines(owner, dest)
    expect(added and added[-1].endswith("=25\""), "%s: the destination's log ends %r" % (what, added[-1:]))


def define(owner, src, dest, name):
    """A copy definition named name from src to dest (name to title, file to attachment); its id."""
    s, d = fields_of(owner, src), fields_of(owner, dest)
    form = form_fields(owner.get("page=DBRecordCopyEdit&DID=%d&DestDID=%d" % (src, dest))["text"], "re_copyform")
    row_of = {int(v): n[len("SrcFID"):] for n, v in form if n.startswith("SrcFID")}
    chosen = {"DestFID" + row_of.get(s["name"], ""): str(d["title"]), "DestFID" + row_of.get(s["file"], ""): str(d["attachment"])}
    answer = owner.post([[n, name if n == "Name" else chosen.get(n, v)] for n, v in form])
    rcid = number_in(answer["location"], "saved")
    if rcid is None:
        raise SystemExit("the definition was not saved: %r" % (code_of(answer) or answer["text"][:300]))
    return rcid


def prepare(base, account, password, others=()):
    """The installation (with the users others, [(account, password)], beside the owner), the two
    libraries, the definition (name to title, file to attachment), the log switched on in both and
    the source's records: (owner, src, dest, the title's field, the definition)."""
    install(base, [(account, password)] + list(others))
    owner = Visitor(base)
    owner.login(account, password)
    src = create_library(owner, "\u53d7\u6ce8", [("name", "String")])
    dest = create_library(owner, "\u4fdd\u7ba1", [("title", "Text")])
    for did, name in ((src, "file"), (dest, "attachment")):
        answer = add_field(owner, did, {"Type": "File", "Name": name})
        expect("added=" in answer["location"], "%s not added: %r" % (name, code_of(answer)))
    s, d = fields_of(owner, src), fields_of(owner, dest)
    rcid = define(owner, src, dest, "\u5165\u8377")
    for did in (src, dest):
        answer = switch(owner, did, ["RecordCopy"])
        expect(not code_of(answer), "the log of %d not switched on: %r" % (did, code_of(answer)))
    for name in NAMES:
        record_form = form_fields(owner.get("page=DBRecordEdit&DID=%d" % src)["text"], "tv_recordform")
        fields = [[n, name if n == str(s["name"]) else v] for n, v in record_form]
        answer = multipart(owner, fields, {str(s["file"]): ("%s.bin" % name, name.encode())})
        if number_in(answer["location"], "RID") is None:
            raise SystemExit("record %s not added: %r" % (name, code_of(answer) or answer["text"][:300]))
    return owner, src, dest, d["title"], rcid


def first_step(owner, src, rcid):
    """(the first step's form, its count, the second step's form) of a new run over all records."""
    shown = owner.get("page=DBRecordCopyRun&DID=%d&RCID=%d" % (src, rcid))["text"]
    first = [[n, "all" if n == "Sel" else v] for n, v in form_fields(shown, "rr_runform")]
    count, second = step_shown(owner.post(first), "the first step")
    return first, count, second


def finish(owner, link, what):
    """The counts shown by the steps the words' link offers, and the form of the last one."""
    page = owner.get(link)
    lint(page["text"], "%s: the finishing page" % what)
    form = form_fields(page["text"], "rr_restform")
    expect(form, "%s: the finishing page offers nothing: %r" % (what, code_of(page) or page["text"][-400:]))
    counts, last = [], None
    for _ in range(5):
        if not form:
            break
        last = form
        count, form = step_shown(owner.post(form), "%s: a step of the finish" % what)
        counts.append(count)
    return counts, last


def main():
    base, account, password = sys.argv[1:4]
    owner, src, dest, title, rcid = prepare(base, account, password)

    # The first step; the run is left there.
    first, count, second = first_step(owner, src, rcid)
    expect(count == 10 and second, "the first step copied %r and offers %r" % (count, second))
    words = said(owner, src)
    expect([c for c, _ in words.values()] == [10] and all(l for _, l in words.values()),
           "after the first step the pages say %r" % words)
    expect(said(owner, dest) == {}, "the destination says a stopped copy")
    expect(len(copy_lines(owner, src)) == 1 and COPY_RUN in copy_lines(owner, src)[0],
           "the source's log after the first step: %r" % copy_lines(owner, src))
    added = copy_lines(owner, dest)
    expect(len(added) == 1 and COPY_ADD in added[0] and added[0].endswith("=10\""),
           "the destination's log after the first step: %r" % added)

    # The second step, then the first sent again: nothing copied, the run's place and count.
    count, third = step_shown(owner.post(second), "the second step")
    expect(count == 20 and third, "the second step copied up to %r" % count)
    count, offered = step_shown(owner.post(first), "the first step sent again")
    expect(count == 20 and offered and dict(offered).get("Head") == dict(third or []).get("Head"),
           "the first step sent again answers %r, %r rather than the third step %r" % (count, offered, third))
    expect(len(names_in(owner, dest, title)) == 20, "the first step sent again copied records")
    words = said(owner, src)
    expect([c for c, _ in words.values()] == [20], "after the second step the pages say %r" % words)

    # The browser closed: the words' link takes the run up and finishes it. The definition's run
    # page, where a new run starts, names the stopped one first with the same link.
    link = list(words.values())[0][1] if words else None
    start = owner.get("page=DBRecordCopyRun&DID=%d&RCID=%d" % (src, rcid))["text"]
    warned = re.search(r'<p class="tv-error" id="rr_stoppedrun\d+">.*?<span id="rr_stoppedruncount\d+">(\d+)</span>.*?'
                       r'href="([^"]+)"', start, re.S)
    expect(warned and warned.group(1) == "20" and link and html.unescape(warned.group(2)).endswith(link.split("?")[-1]),
           "the run page names no stopped run: %r" % start[-1500:])
    if link:
        page = owner.get(link)
        stopped = re.search(r'<span id="rr_stoppedcount">(\d+)</span>', page["text"])
        expect(stopped and stopped.group(1) == "20", "the finishing page: %r" % (code_of(page) or page["text"][-400:]))
        counts, last = finish(owner, link, "the finish")
        expect(counts == [25], "the finish shows %r" % counts)
        # Its last step sent again (its answer lost) answers as before and logs nothing more.
        if last:
            count, more = step_shown(owner.post(last), "the last step sent again")
            expect(count == 25 and not more, "the last step sent again answers %r, %r" % (count, more))
        again = owner.get(link)["text"]
        expect('id="rr_norun"' in again and "rr_restform" not in again,
               "the link of the finished run still offers it: %r" % again[-1500:])
    expect(said(owner, src) == {}, "the finished run is still said: %r" % said(owner, src))
    got = names_in(owner, dest, title)
    expect(got == NAMES, "the destination holds %d records: %r" % (len(got), [n for n in set(got) if got.count(n) != 1]))
    added = copy_lines(owner, dest)
    expect(len(added) == 2 and added[-1].endswith("=25\""), "the destination's log at the end: %r" % added)
    expect(len(copy_lines(owner, src)) == 2, "the source's log at the end: %r" % copy_lines(owner, src))

    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
