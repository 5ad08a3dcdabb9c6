"""The bulk pages over a library of more than ten batches of records, through lighttpd: the
replacement, the re-lookup, the creator change and the deletion each walk every record, committing
their batches on the way (a walk holds at most ten uncommitted), and each answers with its words:
the count, and the field, relation or user it names, read after the walk. Under the sanitizers a
page that read an object its own commits freed fails the test (the fixture reads the reports).

    bulk_batches_http.py BASE_URL

BASE_URL is lighttpd's root (the program answers at BASE_URL/db) on an empty program directory;
everything is set up here through the pages. Prints "ok" and exits 0, or prints what failed and
exits 1.
"""
import csv
import io
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import count_shown, done_count  # noqa: E402
from csv_export_http import download  # noqa: E402
from field_pages_http import (Visitor, add_record, code_of, create_library, expect, failures, field_rows,  # noqa: E402
                              form_fields, install, number_in)
from import_pages_http import csv_bytes, key_of, upload  # noqa: E402

# Eleven batches of 1000: the walk commits at least once before its end.
COUNT = 10 * 1000 + 50


def exported(visitor, did, what):
    """The rows of the library's download: [record number, title, code, company]."""
    return list(csv.reader(io.StringIO(download(visitor, did, what).decode("cp932"), newline="")))


def done_words(answer, what):
    """The words of a bulk page's answer, or a failure noted."""
    found = re.search(r'<p class="tv-notice" id="tv_done">(.*?)</p>', answer["text"], re.S)
    expect(found is not None, "%s: no words of what was done: %r" % (what, code_of(answer) or answer["text"][-400:]))
    return re.sub(r"<[^>]*>", "", found.group(1)) if found else ""


def main():
    base = sys.argv[1]
    install(base, [("hanako", "hana-pw"), ("jiro", "jiro-pw")])
    owner = Visitor(base)
    owner.login("hanako", "hana-pw")

    companies = create_library(owner, "companies", [("code", "String"), ("company", "String")])
    ccode, ccompany = [row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % companies)["text"])]
    for n in range(3):
        add_record(owner, companies, {ccode: "C%d" % n, ccompany: "company %d" % n})

    rows = [["row-%05d" % n, "C%d" % (n % 3), ""] for n in range(COUNT)]
    answer = upload(owner, "DBImportCSV", [], "rows.csv", csv_bytes(rows))
    expect(key_of(answer) is not None, "the upload was refused: %r" % code_of(answer))
    form = dict(form_fields(owner.get(answer["location"].split("?", 1)[1])["text"], "tv_importform"))
    form.update({"Name": "items", "Type1": "String", "Name1": "title", "Type2": "String", "Name2": "code",
                 "Type3": "String", "Name3": "company"})
    answer = owner.post(form)
    did = number_in(answer["location"], "Added")
    if did is None:
        raise SystemExit("the import failed: %r" % (code_of(answer) or answer["text"][-300:]))
    title, code, company = [row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])]
    relation = owner.post({"page": "DBRelationEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did,
                           "RDID": companies, "Name": "company", "FID": code, "RFID": ccode, "Count": "1",
                           "lfid1": company, "rlfid1": ccompany})
    expect(number_in(relation["location"], "related") is not None, "relation not added: %r" % code_of(relation))

    # The replacement of a part of every title.
    check = owner.get("page=DBRecordReplace&DID=%d&Check=1&FID=%d&ReplaceType=0&OldStr=row&NewStr=line" % (did, title))
    expect(count_shown(check["text"]) == COUNT, "the replacement counts %r" % count_shown(check["text"]))
    answer = owner.post(form_fields(check["text"], "tv_replaceform"))
    words = done_words(answer, "the replacement")
    expect(done_count(answer) == COUNT and "\u300ctitle\u300d" in words, "the replacement says %r" % words)

    # Looking up again through the relation.
    shown = owner.get("page=DBReLookup&DID=%d" % did)["text"]
    answer = owner.post(form_fields(shown, "tv_relookupform"))
    words = done_words(answer, "the re-lookup")
    expect(done_count(answer) == COUNT and "\u300ccompany\u300d" in words, "the re-lookup says %r" % words)
    data = exported(owner, did, "after the re-lookup")
    want = [["line-%05d" % n, "C%d" % (n % 3), "company %d" % (n % 3)] for n in range(COUNT)]
    expect([r[1:] for r in data] == want, "the library does not hold every title replaced and company looked up: %r"
           % [r for r, w in zip([r[1:] for r in data], want) if r != w][:3])

    # Every record given to jiro.
    shown = owner.get("page=DBRecordCreator&DID=%d" % did)["text"]
    users = dict((name, value) for value, name in re.findall(r'<option value="(\d+)">([^<]*)</option>', shown))
    form = [[k, users.get("jiro", "") if k == "UID" else v] for k, v in form_fields(shown, "tv_creatorform")]
    answer = owner.post(form)
    words = done_words(answer, "the creator change")
    expect(done_count(answer) == COUNT and "jiro" in words, "the creator change says %r" % words)

    # Every record deleted.
    shown = owner.get("page=DBRecordDeleteAll&DID=%d" % did)["text"]
    answer = owner.post(form_fields(shown, "tv_deleteform"))
    words = done_words(answer, "the deletion")
    expect(done_count(answer) == COUNT, "the deletion says %r" % words)
    expect(exported(owner, did, "after the deletion") == [], "records are left after the deletion")

    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
