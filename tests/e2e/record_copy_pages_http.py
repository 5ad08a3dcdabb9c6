"""The record-copy pages over HTTP, from an empty program directory: a manager makes two libraries
through the pages, defines a copy from one into the other (the destination offers only the
fields a value fits, never the library itself), sees bad definitions refused with their message
and nothing kept, changes, copies and deletes definitions, and runs one over all records, a
stored query and a search text. Attachments make the steps small (ten files end a step), so each
run takes several steps; every step shows the count so far and the values left empty, and the
destination's list shows what python3 expects of the copied records.

    record_copy_pages_http.py BASE_URL OWNER PASSWORD PROGRAM_ROOT

BASE_URL is lighttpd's root (the program answers at BASE_URL/db) on an empty program directory,
PROGRAM_ROOT that directory (one attachment is taken from it to show a lost file).
Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import html
import os
import re
import sys
import urllib.error
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint, listed  # noqa: E402
from field_pages_http import (Visitor, add_field, code_of, create_library, expect, failures, field_rows,  # noqa: E402
                              form_fields, install, number_in)

# The source's records: a name (two kinds, for the search text), an amount (for the query), a
# note that is a number or not (a Number destination leaves "abc" empty), and an attachment.
RECORDS = [("plum-%d" % n if n % 3 else "kiwi-%d" % n, n * 7 % 40, "abc" if n % 4 == 0 else str(n), b"file %d\0\r\n" % n)
           for n in range(1, 25)]
QUERY_LEAST = 20
FILES_PER_STEP = 10


def shown(visitor, query, what):
    answer = visitor.get(query)
    expect(answer["status"] == 200 and not code_of(answer), "%s: refused %r" % (what, code_of(answer)))
    lint(answer["text"], what)
    return answer["text"]


def refused(answer, code, what):
    """The error page of the code with its words, and nothing redirected as if it had worked."""
    message = re.search(r'<p class="tv-error" id="tv_message">(.*?)</p>', answer["text"], re.S)
    expect(answer["location"] == "" and code_of(answer) == code,
           "%s: answered %r %r, not %s" % (what, answer["location"], code_of(answer), code))
    expect(message is not None and html.unescape(message.group(1)).strip() != "", "%s: the error page says nothing" % what)
    lint(answer["text"], "%s: the error page" % what)


def multipart(visitor, fields, files):
    """A POST as a browser sends a form with files: fields [(name, text)], files {name: (file
    name, bytes)}."""
    boundary = "----rc-boundary-7d3f"
    body = b""
    for name, value in fields:
        if name in files:
            continue
        body += b"--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n" % (
            boundary.encode(), name.encode(), str(value).encode("cp932"))
    for name, (filename, data) in files.items():
        body += (b"--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n"
                 b"Content-Type: application/octet-stream\r\n\r\n" % (boundary.encode(), name.encode(), filename.encode())
                 + data + b"\r\n")
    body += b"--%s--\r\n" % boundary.encode()
    request = urllib.request.Request(visitor.base, data=body,
                                     headers={"Content-Type": "multipart/form-data; boundary=" + boundary})
    try:
        response = visitor.opener.open(request)
    except urllib.error.HTTPError as error:
        response = error
    return {"status": response.status, "location": response.headers.get("Location", ""),
            "error": response.headers.get("X-Torvik-Error", ""), "text": response.read().decode("cp932", "replace")}


def fields_of(visitor, did):
    return {name: fid for fid, _, name, _ in field_rows(visitor.get("page=DBFieldList&DID=%d" % did)["text"])}


def definitions(visitor, did):
    """[(id, name, state)] of the definitions list."""
    text = visitor.get("page=DBRecordCopyList&DID=%d" % did)["text"]
    return [(int(i), html.unescape(n), html.unescape(s)) for i, n, s in
            re.findall(r'<td class="rc-id">(\d+)</td><td class="rc-name">([^<]*)</td><td class="rc-dest">[^<]*</td>'
                       r'<td class="rc-state" id="rc_state\d+">([^<]*)</td>', text)]


def options(text, select_id):
    """The values offered by a list of the page."""
    found = re.search(r'<select [^>]*id="%s">(.*?)</select>' % select_id, text, re.S)
    return [int(v) for v in re.findall(r'<option value="(\d+)"', found.group(1))] if found else None


def run(visitor, did, rcid, selection, what, query=None):
    """A copy run through its page (query: the page's address, else the definition's run page),
    step after step: [(count, dropped)] of every step shown, and the form of its first step."""
    text = shown(visitor, query or "page=DBRecordCopyRun&DID=%d&RCID=%d" % (did, rcid), "%s: the run page" % what)
    form = [[name, selection.get(name, value)] for name, value in form_fields(text, "rr_runform")]
    expect(form, "%s: the run page offers no form" % what)
    first = form
    steps = []
    for _ in range(20):
        answer = visitor.post(form)
        count = re.search(r'<span id="rr_count">(\d+)</span>', answer["text"])
        dropped = re.search(r'<span id="rr_dropped">(\d+)</span>', answer["text"])
        if not count or not dropped:
            expect(False, "%s: step %d shows no count: %r" % (what, len(steps) + 1, code_of(answer) or answer["text"][-400:]))
            return steps, first
        lint(answer["text"], "%s: step %d" % (what, len(steps) + 1))
        steps.append((int(count.group(1)), int(dropped.group(1))))
        form = form_fields(answer["text"], "rr_nextform")
        if not form:
            expect('id="rr_done"' in answer["text"], "%s: the last step does not say the copy is finished" % what)
            return steps, first
    expect(False, "%s: the run does not end" % what)
    return steps, first


def expected_steps(records):
    """The counts shown after each step: every record has one attachment, so a step copies ten."""
    counts = list(range(FILES_PER_STEP, len(records), FILES_PER_STEP)) + [len(records)]
    dropped = [sum(1 for r in records[:c] if r[2] == "abc") for c in counts]
    return list(zip(counts, dropped))


def main():
    base, account, password, root = sys.argv[1:5]
    install(base, [(account, password)])
    owner, guest = Visitor(base), Visitor(base)
    owner.login(account, password)

    src = create_library(owner, "\u53d7\u6ce8", [("name", "String"), ("amount", "Number"), ("note", "String")])
    dest = create_library(owner, "\u4fdd\u7ba1", [("title", "Text"), ("amount", "Number"), ("count", "Number"),
                                                  ("flag", "Boolean")])
    for did, name in ((src, "file"), (dest, "attachment")):
        answer = add_field(owner, did, {"Type": "File", "Name": name})
        expect("added=" in answer["location"], "%s not added: %r" % (name, code_of(answer)))
    s, d = fields_of(owner, src), fields_of(owner, dest)

    # The library's page links the definitions, which start empty.
    expect('id="tv_copies" href="db?page=DBRecordCopyList&amp;DID=%d"' % src in owner.get("page=DBView&DID=%d" % src)["text"],
           "the library's page does not link its record copies")
    shown(owner, "page=DBRecordCopyList&DID=%d" % src, "the empty list")
    expect(definitions(owner, src) == [], "a new library lists definitions")

    # The destination is chosen first, among the other libraries; then each field is offered the
    # destination fields its value fits.
    text = shown(owner, "page=DBRecordCopyEdit&DID=%d" % src, "the new definition")
    expect(options(text, "re_destdid") == [dest], "destinations offered: %r" % options(text, "re_destdid"))
    text = shown(owner, "page=DBRecordCopyEdit&DID=%d&DestDID=%d" % (src, dest), "the pair form")
    for source, fits in (("name", ["title", "amount", "count"]), ("amount", ["title", "amount", "count"]),
                         ("note", ["title", "amount", "count"]), ("file", ["attachment"])):
        expect(options(text, "re_dest%d" % s[source]) == [0] + [d[f] for f in fits],
               "%s is offered %r" % (source, options(text, "re_dest%d" % s[source])))
    text = owner.get("page=DBRecordCopyEdit&DID=%d&DestDID=%d" % (src, src))["text"]
    expect("re_copyform" not in text and 'id="re_nodest"' in text, "the library itself is offered its own fields")
    # The other way, into a library that comes first: the same form, its fields offered as well.
    text = shown(owner, "page=DBRecordCopyEdit&DID=%d&DestDID=%d" % (dest, src), "the pair form into the earlier library")
    expect(options(text, "re_destdid") == [src], "destinations offered back: %r" % options(text, "re_destdid"))
    expect(options(text, "re_dest%d" % d["amount"]) == [0, s["name"], s["amount"], s["note"]],
           "amount is offered %r" % options(text, "re_dest%d" % d["amount"]))

    # Refused definitions: each shows its message and keeps nothing.
    def definition(name, destination, pairs, ticket=True, rows=None):
        form = {"page": "DBRecordCopyEdit", "rw": "in", "DID": src, "Name": name, "DestDID": destination,
                "CC": len(pairs) if rows is None else rows}
        if ticket:
            form["CSRFTicket"] = owner.ticket()
        for n, (a, b) in enumerate(pairs, 1):
            form["SrcFID%d" % n], form["DestFID%d" % n] = a, b
        return owner.post(form)

    for what, answer, code in (
            ("a number into a yes-no field", definition("bad", dest, [(s["amount"], d["flag"])]), "13940"),
            ("two fields into one", definition("bad", dest, [(s["name"], d["title"]), (s["note"], d["title"])]), "13943"),
            ("no pair", definition("bad", dest, [(s["name"], 0), (0, d["title"])]), "13942"),
            # A form that claims every row a long can number is answered at once.
            ("no pair of many rows", definition("bad", dest, [(s["name"], 0)], rows=2147483647), "13942"),
            ("into itself", definition("bad", src, [(s["name"], s["note"])]), "101"),
            ("no name", definition("  ", dest, [(s["name"], d["title"])]), "10204")):
        refused(answer, code, what)
    answer = definition("no ticket", dest, [(s["name"], d["title"])], ticket=False)
    expect("saved=" not in answer["location"], "a definition without the form key was saved")
    expect(definitions(owner, src) == [], "refused definitions were kept: %r" % definitions(owner, src))

    # The definition as the form sends it, then changed: the form shows what was stored.
    title = "\u5165\u8377"
    pairs = {"name": d["title"], "amount": d["amount"], "note": d["count"], "file": d["attachment"]}
    form = form_fields(owner.get("page=DBRecordCopyEdit&DID=%d&DestDID=%d" % (src, dest))["text"], "re_copyform")
    row_of = {int(v): n[len("SrcFID"):] for n, v in form if n.startswith("SrcFID")}
    expect(sorted(row_of) == sorted(s.values()), "the pair form has rows for %r" % row_of)
    chosen = {"DestFID" + row_of.get(s[key], ""): str(fid) for key, fid in pairs.items()}
    filled = [[n, title if n == "Name" else chosen.get(n, v)] for n, v in form]
    answer = owner.post(filled)
    rcid = number_in(answer["location"], "saved")
    if rcid is None:
        raise SystemExit("the definition was not saved: %r" % (code_of(answer) or answer["text"][:300]))
    expect(definitions(owner, src) == [(rcid, title, "\u30b3\u30d4\u30fc\u3067\u304d\u307e\u3059")],
           "the list shows %r" % definitions(owner, src))
    text = shown(owner, "page=DBRecordCopyEdit&DID=%d&RCID=%d" % (src, rcid), "the stored definition")
    again = form_fields(text, "re_copyform")
    expect([f for f in again if f[0] not in ("CSRFTicket", "RCID")] == [f for f in filled if f[0] not in ("CSRFTicket", "RCID")]
           and ["RCID", str(rcid)] in again, "the stored definition is shown as %r" % again)
    note_row = "DestFID" + row_of.get(s["note"], "")
    changed = [[n, title + " 2" if n == "Name" else ("0" if n == note_row else v)] for n, v in again]
    answer = owner.post(changed)
    expect(number_in(answer["location"], "saved") == rcid, "the change was refused: %r" % code_of(answer))
    stored = form_fields(owner.get("page=DBRecordCopyEdit&DID=%d&RCID=%d" % (src, rcid))["text"], "re_copyform")
    expect([note_row, "0"] in stored and ["Name", title + " 2"] in stored, "the change is not shown: %r" % stored)
    answer = owner.post(again)
    expect(number_in(answer["location"], "saved") == rcid, "the first form sent again was refused: %r" % code_of(answer))

    # Copied under "<name> - 1", the copy deleted; each through the list's buttons.
    listing = shown(owner, "page=DBRecordCopyList&DID=%d" % src, "the list")
    answer = owner.post(form_fields(listing, "rc_formcopy%d" % rcid))
    copy = number_in(answer["location"], "copied")
    expect(copy is not None and copy != rcid, "the copy was refused: %r" % code_of(answer))
    expect([n for _, n, _ in definitions(owner, src)] == [title, title + " - 1"],
           "after the copy: %r" % definitions(owner, src))
    answer = owner.post(form_fields(owner.get("page=DBRecordCopyList&DID=%d" % src)["text"], "rc_formdelete%d" % (copy or 0)))
    expect("deleted=1" in answer["location"], "the delete was refused: %r" % code_of(answer))
    expect([i for i, _, _ in definitions(owner, src)] == [rcid], "after the delete: %r" % definitions(owner, src))

    # The records, each with an attachment, added through the record form.
    typed = {str(s["name"]): 0, str(s["amount"]): 1, str(s["note"]): 2}
    rids = []
    for record in RECORDS:
        # A form saves once: each record through a new showing.
        record_form = form_fields(owner.get("page=DBRecordEdit&DID=%d" % src)["text"], "tv_recordform")
        fields = [[n, record[typed[n]] if n in typed else v] for n, v in record_form]
        answer = multipart(owner, fields, {str(s["file"]): ("%s.bin" % record[0], record[3])})
        rids.append(number_in(answer["location"], "RID"))
        if rids[-1] is None:
            raise SystemExit("record %r not added: %r" % (record[0], code_of(answer) or answer["text"][:300]))

    # A stored query: amounts of at least QUERY_LEAST.
    query_form = form_fields(owner.get("page=DBQueryEdit&DID=%d" % src)["text"], "tv_queryform")
    answer = owner.post([[n, {"Name": "big", "CC": "1", "FID0": str(s["amount"])}.get(n, v)] for n, v in query_form] +
                        [["op", "redraw"]])
    query_form = form_fields(owner.get(answer["location"].split("?", 1)[-1])["text"], "tv_queryform")
    answer = owner.post([[n, {"Expr0": "GE", "Text0": str(QUERY_LEAST)}.get(n, v)] for n, v in query_form] + [["op", "save"]])
    qid = number_in(answer["location"], "saved")
    if qid is None:
        raise SystemExit("the query was not saved: %r" % (code_of(answer) or answer["text"][:300]))

    # The runs: the steps end at every tenth attachment; the counts and values left empty add up.
    copied = []
    for what, selection, records in (
            ("all records", {"Sel": "all"}, RECORDS),
            ("the query", {"Sel": "query", "QID": str(qid)}, [r for r in RECORDS if r[1] >= QUERY_LEAST]),
            ("the search text", {"Sel": "text", "Text": "plum"}, [r for r in RECORDS if r[0].startswith("plum")])):
        steps, first = run(owner, src, rcid, selection, what)
        expect(steps == expected_steps(records), "%s: the steps show %r, not %r" % (what, steps, expected_steps(records)))
        copied += records
    expect(len(copied) > 2 * FILES_PER_STEP and any(r[2] == "abc" for r in copied), "the data makes no long run")

    # The first step of the ended run sent again (Back and reload) copies nothing: the page says
    # that the run is done and links a new one, which copies again under a key of its own.
    before = len(listed(owner, dest))
    answer = owner.post(first)
    lint(answer["text"], "the first step of an ended run")
    link = re.search(r'<a id="rr_new" href="[^"?]*\?([^"]*)">', answer["text"])
    expect('id="rr_ended"' in answer["text"] and link and 'id="rr_count"' not in answer["text"],
           "the first step of an ended run: %r" % (code_of(answer) or answer["text"][-400:]))
    expect(len(listed(owner, dest)) == before, "the first step of an ended run copied records")
    if link:
        selection, records = {"Sel": "text", "Text": "kiwi"}, [r for r in RECORDS if r[0].startswith("kiwi")]
        steps, again = run(owner, src, rcid, selection, "a new run", html.unescape(link.group(1)))
        expect(steps == expected_steps(records), "a new run: the steps show %r, not %r" % (steps, expected_steps(records)))
        expect(dict(again).get("RunKey") != dict(first).get("RunKey"), "the new run has the ended run's key")
        copied += records

    # What the destination lists: the name as text, the amount as it was, the note's number or
    # nothing, and the attachment's name.
    heads = [int(f) for f in re.findall(r'<th class="tv-field" id="tv_head(\d+)"', owner.get("page=DBView&DID=%d" % dest)["text"])]
    rows = [dict(zip(heads, cells)) for cells in listed(owner, dest).values()]
    got = sorted((r.get(d["title"]), r.get(d["amount"]), r.get(d["count"]), r.get(d["attachment"])) for r in rows)
    want = sorted((name, str(amount), note if note != "abc" else "", "%s.bin" % name) for name, amount, note, _ in copied)
    expect(got == want, "the destination lists %r, not %r" % (got[:5], want[:5]))

    # A run posted by a guest or without the form key copies nothing; nor does a search chosen
    # without its text, which would otherwise be every record.
    before = len(listed(owner, dest))
    guest.post({"page": "DBRecordCopyRun", "rw": "in", "DID": src, "RCID": rcid, "Sel": "all", "CSRFTicket": guest.ticket()})
    owner.post({"page": "DBRecordCopyRun", "rw": "in", "DID": src, "RCID": rcid, "Sel": "all"})
    answer = owner.post({"page": "DBRecordCopyRun", "rw": "in", "DID": src, "RCID": rcid, "Sel": "text", "Text": "",
                         "CSRFTicket": owner.ticket()})
    expect('id="rr_missing"' in answer["text"] and 'id="rr_count"' not in answer["text"],
           "a search without its text was run: %r" % (code_of(answer) or answer["text"][-300:]))
    expect(len(listed(owner, dest)) == before, "a refused run copied records")

    # A destination field deleted: the definition is listed as unusable and offers no run.
    answer = owner.post(form_fields(owner.get("page=DBFieldDelete&DID=%d&FID=%d" % (dest, d["count"]))["text"], "tv_deleteform"))
    expect(number_in(answer["location"], "deleted") == 1, "the destination field was not deleted: %r" % code_of(answer))
    listing = owner.get("page=DBRecordCopyList&DID=%d" % src)["text"]
    expect([state for _, _, state in definitions(owner, src)] == ["\u4f7f\u7528\u3067\u304d\u307e\u305b\u3093"
                                                                  "(\u30b3\u30d4\u30fc\u5148\u306e\u30e9\u30a4\u30d6"
                                                                  "\u30e9\u30ea\u304b\u9805\u76ee\u304c\u3042\u308a"
                                                                  "\u307e\u305b\u3093)"] and
           'id="rc_run%d"' % rcid not in listing, "a definition without its field: %r" % definitions(owner, src))

    # An attachment gone from the disk: its record's page says so; a record whose file is kept
    # still links it and says nothing.
    lost, kept = rids[0], rids[1]
    number = re.search(r'<td id="tv_rnumber">(\d+)</td>', owner.get("page=DBRecord&DID=%d&RID=%d" % (src, lost))["text"])
    expect(number is not None, "the record page shows no record number")
    if number:
        os.remove(os.path.join(root, "tva/file/DB/%d/%d/%s" % (src, s["file"], number.group(1))))
    for rid, gone in ((lost, True), (kept, False)):
        text = shown(owner, "page=DBRecord&DID=%d&RID=%d" % (src, rid), "record %d" % rid)
        expect(('id="tv_nofile%d"' % s["file"] in text) == gone and ("page=DBDownload" in text) != gone,
               "record %d: a lost file is %s" % (rid, "not pointed out" if gone else "claimed"))

    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
