"""The library template pages over HTTP, from an empty program directory: a manager makes a
template from a library with records, sees a taken name refused, downloads the template and
uploads it again (named " - 1", " - 2"), uploads a library's own store file, makes libraries from
templates (no records, numbering from 1, the new name), renames and deletes templates; bad
uploads are refused before anything is made, and no draft file outlives its import.

    template_pages_http.py BASE_URL PROGRAM_DIR OWNER PASSWORD

BASE_URL is lighttpd's root (the program answers at BASE_URL/db) on an empty program directory
PROGRAM_DIR, whose files are only read here. Prints "ok" and exits 0, or prints what failed and
exits 1.
"""
import html
import os
import re
import sys
import urllib.error
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint  # noqa: E402
from field_pages_http import (Visitor, add_record, code_of, create_library, expect, failures, field_rows,  # noqa: E402
                              form_fields, install, number_in)
from record_copy_pages_http import multipart, refused  # noqa: E402


def templates(visitor):
    """{number: (name, memo)} of the template list."""
    text = visitor.get("page=DBTemplateList")["text"]
    lint(text, "the template list")
    return {int(n): (html.unescape(name), html.unescape(memo)) for n, name, memo in
            re.findall(r'<td class="tl-id">(\d+)</td>.*?class="tl-name" [^>]*value="([^"]*)">\s*'
                       r'<input type="text" class="tl-memo" [^>]*value="([^"]*)">', text, re.S)}


def download(visitor, number):
    """(bytes, Content-Disposition) of a template's download."""
    url = visitor.base + "?page=DBTemplateList&dl=%d&tid=1&ct=1" % number
    try:
        response = visitor.opener.open(url)
    except urllib.error.HTTPError as error:
        response = error
    return response.read(), response.headers.get("Content-Disposition", "")


def upload(visitor, filename, data):
    """A store file uploaded (filename None: no file at all): the template's number, or the
    answer that refused."""
    fields = [("page", "DBTemplateImport"), ("CSRFTicket", visitor.ticket()), ("rw", "di")]
    files = {"File": (filename, data)} if filename is not None else {}
    answer = multipart(visitor, fields, files)
    number = number_in(answer["location"], "imported")
    return number if number is not None else answer


def make_template(visitor, did, name, memo=""):
    answer = visitor.post({"page": "DBTemplateEdit", "CSRFTicket": visitor.ticket(), "rw": "di", "DID": did,
                           "Name": name, "Memo": memo})
    number = number_in(answer["location"], "made")
    return number if number is not None else answer


def library_from(visitor, tid, name):
    answer = visitor.post({"page": "DBDatabaseAdd", "CSRFTicket": visitor.ticket(), "rw": "di", "TID": tid,
                           "Name": name, "Memo": "from a template"})
    number = number_in(answer["location"], "added")
    return number if number is not None else answer


def record_numbers(visitor, did):
    text = visitor.get("page=DBView&DID=%d" % did)["text"]
    return [int(n) for n in re.findall(r'[?&;]RID=(\d+)"', text)]


def drafts(root):
    folder = os.path.join(root, "tva", "file", "DB", "File")
    return sorted(os.path.join(d, f) for d, _, files in os.walk(folder) for f in files)


def main():
    base, root, account, password = sys.argv[1:5]
    install(base, [(account, password)])
    owner = Visitor(base)
    owner.login(account, password)

    did = create_library(owner, "Orders", [("item", "String"), ("amount", "Number")])
    fields = {name: fid for fid, _, name, _ in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])}
    for item, amount in (("plum", "3"), ("kiwi", "5")):
        number, answer = add_record(owner, did, {fields["item"]: item, fields["amount"]: amount})
        if number is None:
            raise SystemExit("record not added: %r" % code_of(answer))
    expect(len(record_numbers(owner, did)) == 2, "the library shows its two records")

    # Made from the library: the name trimmed; the same name again refused with its words.
    design = make_template(owner, did, "  Orders design ", "kept apart")
    if not isinstance(design, int):
        raise SystemExit("template not made: %r" % (code_of(design) or design["text"][:300]))
    expect(templates(owner) == {design: ("Orders design", "kept apart")}, "the list: %r" % templates(owner))
    refused(make_template(owner, did, "Orders design"), "13920", "a template named like another")
    refused(make_template(owner, did, "   "), "10204", "a template without a name")
    expect(len(templates(owner)) == 1, "refused templates were listed: %r" % templates(owner))

    # Downloaded and uploaded again, twice: the name numbered; the draft files gone after each.
    data, disposition = download(owner, design)
    expect(len(data) > 0 and "Orders design.qel" in disposition, "the download: %d bytes, %r" % (len(data), disposition))
    again = [upload(owner, "ORDERS.QEL", data), upload(owner, "orders.qel", data)]
    expect(all(isinstance(n, int) for n in again), "uploads refused: %r" % [code_of(a) for a in again if not isinstance(a, int)])
    listed = templates(owner)
    expect([listed.get(n, ("",))[0] if isinstance(n, int) else None for n in again] ==
           ["Orders design - 1", "Orders design - 2"],
           "uploaded names: %r" % listed)
    expect(drafts(root) == [], "draft files left: %r" % drafts(root))

    # The upload form sent twice (a double click, a retry): one template, and both answers name it.
    form = [(name, value) for name, value in form_fields(owner.get("page=DBTemplateImport")["text"], "ti_upload")
            if name != "File"]
    twice = [number_in(multipart(owner, form, {"File": ("twice.qel", data)})["location"], "imported") for _ in range(2)]
    expect(twice[0] is not None and twice[1] == twice[0], "the form sent twice answered %r" % twice)
    expect(len(templates(owner)) == len(listed) + 1, "the form sent twice made %d templates" % (len(templates(owner)) - len(listed)))
    expect(drafts(root) == [], "draft files left by the form sent twice: %r" % drafts(root))

    # Refused uploads make nothing.
    before = templates(owner)
    for filename, data_sent, code, what in ((None, b"", "10302", "no file"),
                                            ("orders.txt", data, "13760", "another extension"),
                                            ("orders", data, "13760", "no extension"),
                                            ("junk.qel", b"not a store" * 100, "401", "bytes that are no store")):
        refused(upload(owner, filename, data_sent), code, what)
    expect(templates(owner) == before, "refused uploads changed the list: %r" % templates(owner))

    # The library's own store file (records and all) taken in as a template named after it.
    with open(os.path.join(root, "tva", "data", "db", "%d.qel" % did), "rb") as store:
        from_store = upload(owner, "library.qel", store.read())
    expect(isinstance(from_store, int) and templates(owner).get(from_store, ("",))[0] == "Orders",
           "the library's store as a template: %r" % (from_store if isinstance(from_store, int) else code_of(from_store)))

    # Libraries from templates: no records, the first one numbered 1, the new name.
    for tid in (design, again[0], from_store):
        if not isinstance(tid, int):
            continue
        made = library_from(owner, tid, "From %d" % tid)
        if not isinstance(made, int):
            failures.append("library from template %d refused: %r" % (tid, code_of(made) or made["text"][:300]))
            continue
        expect(record_numbers(owner, made) == [], "library from template %d has records" % tid)
        made_fields = {name: fid for fid, _, name, _ in field_rows(owner.get("page=DBFieldList&DID=%d" % made)["text"])}
        expect(sorted(made_fields) == ["amount", "item"], "library from template %d: fields %r" % (tid, made_fields))
        number, _ = add_record(owner, made, {made_fields.get("item", 0): "first"})
        expect(number == 1, "library from template %d numbers its first record %r" % (tid, number))
        expect(re.search(r"From %d" % tid, owner.get("page=DBIndex")["text"]) is not None, "library %d not listed" % made)
    refused(library_from(owner, design, "Orders"), "13701", "a library named like one of its folder")
    expect(record_numbers(owner, did) == [1, 2] or len(record_numbers(owner, did)) == 2, "the source lost its records")

    # Renamed: its own name passes, another template's is refused; then deleted with its file.
    answer = owner.post({"page": "DBTemplateList", "CSRFTicket": owner.ticket(), "rw": "di", "op": "modify",
                         "TID": from_store, "Name": "Orders design", "Memo": ""})
    refused(answer, "13920", "a rename to another template's name")
    answer = owner.post({"page": "DBTemplateList", "CSRFTicket": owner.ticket(), "rw": "di", "op": "modify",
                         "TID": from_store, "Name": " Orders ", "Memo": "same name"})
    expect(number_in(answer["location"], "saved") == from_store, "keeping the name refused: %r" % code_of(answer))
    expect(templates(owner).get(from_store) == ("Orders", "same name"), "after the rename: %r" % templates(owner))
    answer = owner.post({"page": "DBTemplateList", "CSRFTicket": owner.ticket(), "rw": "di", "op": "delete",
                         "TID": from_store})
    expect("deleted=1" in answer["location"], "delete refused: %r" % code_of(answer))
    expect(from_store not in templates(owner), "the deleted template is listed")
    expect(not os.path.exists(os.path.join(root, "tva", "data", "db", "%d.qel" % from_store)), "its store file stayed")
    # A download names only templates: a library's number gives the list page, not its store.
    data, disposition = download(owner, did)
    expect(disposition == "" and b"<html" in data.lower(), "a library's store was downloaded as a template")

    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
