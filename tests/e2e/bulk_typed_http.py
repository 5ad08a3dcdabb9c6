"""A bulk replacement through the pages writes what the user typed, and leaves alone a record
whose edit form is open.

Typed values (Japanese words, a space, "&" and "=") go through the value form, which a browser
sends by GET in the page's encoding, to the confirmation, which shows them as typed and carries
them in its form, and into the records: a table of replacements over one field and over every
field, each replacing a part of the values or overwriting them whole; python3 computes what every
record must hold after each. Then one browser opens a record for editing, another replaces a
field over every record: the page says that the open record was left alone and which, and the
first browser's save does not undo a replacement; once that record is saved, a replacement
reaches it.

    bulk_typed_http.py BASE_URL

BASE_URL is lighttpd's root (the program answers at BASE_URL/db) on an empty program directory;
everything is set up here through the pages. Prints "ok" and exits 0, or prints what failed and
exits 1.
"""
import html
import os
import re
import sys
import urllib.parse

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import done_count, lint, listed  # noqa: E402
from field_pages_http import (Visitor, add_record, code_of, create_library, expect, failures, field_rows,  # noqa: E402
                              form_fields, install)

COUNT = 26
# The record another browser keeps open while the replacement runs.
OPEN = 25


def typed_get(visitor, fields):
    """The form sent by GET as a browser sends it from a Shift_JIS page: each value in that
    encoding, URL-encoded, a space as "+"."""
    return visitor.get(urllib.parse.urlencode([(k, str(v).encode("cp932")) for k, v in fields]))


def cell(text, cell_id):
    found = re.search(r'<td id="%s">(.*?)</td>' % cell_id, text, re.S)
    return html.unescape(found.group(1)) if found else None


def replace(visitor, did, fid, kind, old, new, what):
    """A replacement through its pages: the value form of field fid (0: every field) filled in
    and sent by GET, the confirmation checked to show and carry the values as typed, and posted.
    The answer to the post."""
    step = visitor.get("page=DBRecordReplace&DID=%d&Choose=1&FID=%d" % (did, fid))["text"]
    typed = {"ReplaceType": str(kind), "OldStr": old or "", "NewStr": new}
    fields = [[k, typed.get(k, v)] for k, v in form_fields(step, "tv_valueform") if k != "ReplaceType"]
    fields.append(["ReplaceType", str(kind)])
    check = typed_get(visitor, fields)["text"]
    lint(check, "%s: the confirmation" % what)
    confirm = dict(form_fields(check, "tv_replaceform"))
    expect(confirm, "%s: no confirmation: %r" % (what, code_of({"text": check, "error": ""}) or check[-400:]))
    expect(cell(check, "tv_new") == new and confirm.get("NewStr") == new,
           "%s: the confirmation shows the new value %r and carries %r" % (what, cell(check, "tv_new"), confirm.get("NewStr")))
    if kind == 0:
        expect(cell(check, "tv_old") == old and confirm.get("OldStr") == old,
               "%s: the confirmation shows the old value %r and carries %r" % (what, cell(check, "tv_old"), confirm.get("OldStr")))
    answer = visitor.post(form_fields(check, "tv_replaceform"))
    lint(answer["text"], "%s: the answer" % what)
    return answer


def main():
    base = sys.argv[1]
    install(base, [("hanako", "hana-pw")])
    owner, editor = Visitor(base), Visitor(base)
    owner.login("hanako", "hana-pw")
    editor.login("hanako", "hana-pw")

    did = create_library(owner, "places", [("title", "String"), ("code", "String"), ("note", "String")])
    names = ("title", "code", "note")
    ids = [row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])]
    fid = dict(zip(names, ids))
    want = {}
    for n in range(1, COUNT + 1):
        values = {"title": ("\u6771\u4eac \u652f\u5e97 %d" if n % 2 else "\u6a2a\u6d5c %d") % n, "code": "C%d" % (n % 3),
                  "note": "\u6771\u4eac" if n % 5 == 0 else "note %d" % n}
        rid, answer = add_record(owner, did, {fid[k]: v for k, v in values.items()})
        expect(rid is not None, "record %d not added: %r" % (n, code_of(answer)))
        want[rid] = values
    if failures:
        return 1

    def state():
        return {rid: dict(zip(names, cells)) for rid, cells in listed(owner, did).items()}

    expect(state() == want, "the records are not listed as added")

    # (field replaced, 0: every field; kind: 0 a part, 1 the whole value; old; new)
    table = (
        ("title", 0, "\u6771\u4eac", "\u5927\u962a"),
        ("code", 1, None, "\u65b0\u3057\u3044 \u5024"),
        ("", 0, "\u65b0\u3057\u3044 \u5024", "a&b=c"),
        ("note", 1, None, "a&b=c \u6771\u4eac"),
        ("", 0, "a&b=c", "x y+z%41"),
    )
    for field, kind, old, new in table:
        what = "%s %s %r -> %r" % (field or "every field", ("a part", "the whole")[kind], old, new)
        changed = 0
        for values in want.values():
            before = dict(values)
            for name in ([field] if field else names):
                if kind == 1:
                    values[name] = new
                elif old in values[name]:
                    values[name] = values[name].replace(old, new)
            changed += values != before
        answer = replace(owner, did, fid.get(field, 0), kind, old, new, what)
        expect(done_count(answer) == changed, "%s: replaced %r, python3 %d" % (what, done_count(answer), changed))
        after = state()
        for rid, values in want.items():
            expect(after.get(rid) == values, "%s: record %d holds %r, not %r" % (what, rid, after.get(rid), values))
        want = after

    # Another browser opens a record for editing; the replacement leaves it alone and says so.
    opened = editor.open({"page": "DBRecordEdit", "CSRFTicket": editor.ticket(), "rw": "in", "DID": did, "RID": OPEN,
                          "Open": "1"})
    form = form_fields(opened["text"], "tv_recordform")
    expect(form, "the record could not be opened: %r" % code_of(opened))
    answer = replace(owner, did, fid["code"], 1, None, "\u5909\u66f4\u5f8c", "beside an open form")
    expect(done_count(answer) == COUNT - 1, "beside an open form: replaced %r, not %d" % (done_count(answer), COUNT - 1))
    locked = re.search(r'id="tv_locked">[^<]*<span id="tv_lockedcount">(\d+)</span>.*?<span id="tv_lockedrids">([^<]*)</span>',
                       answer["text"], re.S)
    expect(locked is not None and locked.groups() == ("1", str(OPEN)),
           "the page does not say that record %d was left alone: %r" % (OPEN, locked and locked.groups()))
    after = state()
    for rid, values in want.items():
        expect(after.get(rid, {}).get("code") == (values["code"] if rid == OPEN else "\u5909\u66f4\u5f8c"),
               "beside an open form: record %d holds %r" % (rid, after.get(rid)))
    # The open form saves what it shows, with its title changed: no replacement is undone.
    typed = {str(fid["title"]): "\u4fdd\u5b58\u3057\u305f"}
    saved = editor.post([[k, typed.get(k, v)] for k, v in form])
    expect(saved["location"] and not code_of(saved), "the open form's save was refused: %r" % code_of(saved))
    want = state()
    expect(want.get(OPEN) == dict(after.get(OPEN, {}), title="\u4fdd\u5b58\u3057\u305f"),
           "record %d after its save: %r" % (OPEN, want.get(OPEN)))
    expect({rid: v for rid, v in want.items() if rid != OPEN} == {rid: v for rid, v in after.items() if rid != OPEN},
           "the open form's save changed other records")
    # Saved, the record is no longer left alone.
    answer = replace(owner, did, fid["code"], 1, None, "\u6700\u5f8c", "after the save")
    expect(done_count(answer) == COUNT and 'id="tv_locked"' not in answer["text"],
           "after the save: replaced %r, words of a lock: %s" % (done_count(answer), 'id="tv_locked"' in answer["text"]))
    expect(all(v["code"] == "\u6700\u5f8c" for v in state().values()), "after the save: not every record replaced")

    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
