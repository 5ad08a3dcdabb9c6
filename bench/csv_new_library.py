#!/usr/bin/env python3
"""A new library made from the first ROWS rows of the fixed data set's CSV file (bench/dataset.py)
through the CSV import pages, through lighttpd on an empty installation: the upload, then the
column form sent with the fields Title (String), Num (Number), Day (Date), Note (Text), timed from
the form's POST to its answer (the records, their indexes and the commits). Checks that the
library holds every row. The server takes uploads of up to 1 MB (conf/lighttpd.conf.in): 8,000
rows (the default) are about 0.9 MB.

    csv_new_library.py BASE_URL CSV [ROWS]

Prints the time, the fields that sort, and a result line.
"""
import os
import re
import sys
import time

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, here)
from field_pages_http import Visitor, code_of, field_rows, form_fields, install, number_in  # noqa: E402
from import_pages_http import key_of, upload  # noqa: E402
from results import line  # noqa: E402

SORTED = "[\u4e26\u3079\u66ff\u3048\u306b\u4f7f\u3046]"


def main():
    base, source = sys.argv[1], sys.argv[2]
    rows = int(sys.argv[3]) if len(sys.argv) > 3 else 8000
    with open(source, "rb") as f:
        data = b"".join(f.readlines()[:rows + 1])
    rows = data.count(b"\n") - 1
    install(base, [("owner", "owner-pw")])
    owner = Visitor(base)
    owner.login("owner", "owner-pw")
    answer = upload(owner, "DBImportCSV", [("FieldName", "1")], "items.csv", data)
    if key_of(answer) is None:
        raise SystemExit("the upload was refused: %r" % code_of(answer))
    form = dict(form_fields(owner.get(answer["location"].split("?", 1)[1])["text"], "tv_importform"))
    form.update({"Name": "Items", "Type1": "String", "Type2": "Number", "Type3": "Date", "Type4": "Text"})
    start = time.monotonic()
    answer = owner.post(form)
    seconds = time.monotonic() - start
    did = number_in(answer["location"], "Added")
    if did is None:
        raise SystemExit("the library was not made: %r" % (code_of(answer) or answer["text"][:300]))
    done = owner.get(answer["location"].split("?", 1)[1])["text"]
    count = re.search(r'<span id="tv_importcount">(\d+)</span>', done)
    if count is None or int(count.group(1)) != rows:
        raise SystemExit("the library holds %s records, not %d" % (count and count.group(1), rows))
    sorted_by = {row[2]: SORTED in row[3] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])}
    print("new library from %d rows through the pages: %.0f ms; sortable: %s" %
          (rows, seconds * 1000, ", ".join(name for name, on in sorted_by.items() if on) or "none"))
    print(line("CSV import of %d rows as a new library through the pages" % rows, seconds * 1000, 0, "ms", "-"))


if __name__ == "__main__":
    main()
