"""Record indexes of a library that grew through the pages, for the stored-layout check that
follows (tests/e2e/store_check.cc): from an empty program directory a user makes a library from a
CSV file of 3,000 rows in random order (a text, a number and a date column, each indexed as a
library made from a CSV file is), merges 1,500 more rows into it as new records, and changes some
records' values by a merge again; each step counts every row it took.

    index_layout_http.py BASE_URL

Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import os
import random
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from field_pages_http import Visitor, code_of, expect, failures, form_fields, install, number_in  # noqa: E402
from import_pages_http import csv_bytes, key_of, upload  # noqa: E402

FIRST, MERGED = 3000, 1500


def row(draw, n):
    day = "%04d/%02d/%02d" % (draw.randint(1990, 2030), draw.randint(1, 12), draw.randint(1, 28))
    return ["item %d %d" % (draw.randint(0, 99999), n), str(draw.randint(-500000, 500000)), day]


def shown(visitor, location, what):
    answer = visitor.get(location.split("?", 1)[1]) if location else {"text": "", "status": 0}
    expect(answer["status"] == 200, "%s: %r" % (what, code_of(answer)))
    return answer["text"]


def merge(owner, did, rows, what):
    answer = upload(owner, "DBMergeCSV", [("DID", did)], "merge.csv", csv_bytes(rows))
    expect(key_of(answer) is not None, "%s: the upload %r" % (what, code_of(answer)))
    if key_of(answer) is None:
        return None
    form = form_fields(shown(owner, answer["location"], what + ": the columns"), "tv_mergeform")
    answer = owner.post(form)
    done = shown(owner, answer["location"], what + ": the result")
    count = re.search(r'<span id="tv_mergecount">(\d+)</span>', done)
    expect(count is not None and int(count.group(1)) == len(rows),
           "%s: %r records merged, not %d (%r)" % (what, count and count.group(1), len(rows), code_of(answer)))
    return count


def main():
    base = sys.argv[1]
    draw = random.Random(87)
    install(base, [("owner", "owner-pw")])
    owner = Visitor(base)
    owner.login("owner", "owner-pw")
    answer = upload(owner, "DBImportCSV", [("FieldName", "1")], "items.csv",
                    csv_bytes([["Title", "Num", "Day"]] + [row(draw, n) for n in range(FIRST)]))
    expect(key_of(answer) is not None, "the upload was refused: %r" % code_of(answer))
    if key_of(answer) is None:
        return
    form = dict(form_fields(shown(owner, answer["location"], "the column form"), "tv_importform"))
    form.update({"Name": "Items", "Type1": "String", "Type2": "Number", "Type3": "Date"})
    answer = owner.post(form)
    did = number_in(answer["location"], "Added")
    expect(did is not None, "the library was not made: %r" % (code_of(answer) or answer["text"][:300]))
    if did is None:
        return
    count = re.search(r'<span id="tv_importcount">(\d+)</span>', shown(owner, answer["location"], "the result"))
    expect(count is not None and int(count.group(1)) == FIRST, "%r records, not %d" % (count and count.group(1), FIRST))
    # New records (no record number), then a few of them changed: their keys move in every index.
    merge(owner, did, [[""] + row(draw, n) for n in range(FIRST, FIRST + MERGED)], "the new rows")
    merge(owner, did, [[str(n)] + row(draw, n) for n in range(1, FIRST + MERGED, 97)], "the changed rows")


if __name__ == "__main__":
    main()
    print("\n".join(failures) if failures else "ok")
    sys.exit(1 if failures else 0)
