"""A library made from a CSV file does not keep others from the library list while its records
come, through lighttpd: the test build of `db` stops the import where it lets others in after its
second batch of 1000 records (the library is listed once its first batch is in), and while it
stands there another user lists the libraries (the new one is listed), makes a library of his
own and downloads the new library (the two batches, whole, and nothing more). Then the import
goes on and ends with every record of the file.

    import_between_batches_http.py BASE_URL PROGRAM_DIR

PROGRAM_DIR holds the control files of the test build (written and removed here, nothing else).
The installation is empty: its first visit and the users hanako (hana-pw) and jiro (jiro-pw) are
made through the pages. Prints "ok", or what failed, and exits 0 or 1.
"""
import csv
import html
import io
import os
import re
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from csv_export_http import download  # noqa: E402
from field_pages_http import Visitor, code_of, expect, failures, form_fields, install, number_in  # noqa: E402
from import_pages_http import csv_bytes, key_of, upload  # noqa: E402

ROWS = ["row-%04d" % n for n in range(2500)]
BATCH = 1000


def exported(visitor, did, what):
    data = download(visitor, did, what)
    return [row[-1] for row in csv.reader(io.StringIO(data.decode("cp932"), newline=""))]


def main():
    base, root = sys.argv[1:3]
    install(base, [("hanako", "hana-pw"), ("jiro", "jiro-pw")])
    owner, other = Visitor(base), Visitor(base)
    owner.login("hanako", "hana-pw")
    other.login("jiro", "jiro-pw")

    answer = upload(owner, "DBImportCSV", [], "rows.csv", csv_bytes([[r] for r in ROWS]))
    expect(key_of(answer) is not None, "the upload was refused: %r" % code_of(answer))
    form = dict(form_fields(owner.get(answer["location"].split("?", 1)[1])["text"], "tv_importform"))
    form.update({"Name": "imported", "Type1": "String", "Name1": "item"})

    # The next request stops where the import lets others in after its second batch.
    paused = os.path.join(root, "commit-paused")
    with open(os.path.join(root, "commit-pause"), "w") as control:
        control.write("let-others-in 2\n")
    result = {}
    # A daemon: a failure here must not leave the test waiting for the import.
    importer = threading.Thread(target=lambda: result.update(answer=owner.post(form)), daemon=True)
    importer.start()
    while importer.is_alive() and not os.path.exists(paused):
        time.sleep(0.05)
    if os.path.exists(paused):
        try:
            others_meanwhile(other)
        finally:
            os.remove(paused)
    else:
        expect(False, "the import never stood between its batches: %r" % (result.get("answer") or {}).get("location"))

    importer.join()
    answer = result.get("answer", {})
    did = number_in(answer.get("location", ""), "Added")
    expect(did is not None, "the import failed: %r" % (code_of(answer) if answer else "no answer"))
    if did is not None:
        expect(exported(owner, did, "the new library") == ROWS, "the new library lacks records of the file")
    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


def others_meanwhile(other):
    """Another user's requests while the import stands between its batches."""
    listing = other.get("page=DBIndex")
    expect(listing["status"] == 200 and not code_of(listing),
           "the library list during the import: %r" % code_of(listing))
    names = {html.unescape(n): int(d) for d, n in
             re.findall(r'class="tv-libname"><a href="[^"]*DID=(\d+)">([^<]+)</a>', listing["text"])}
    expect("imported" in names, "the new library is not listed during its import: %r" % sorted(names))
    shown = other.get("page=DBDatabaseAdd")
    manager = re.search(r'<input type="hidden" name="(\d+|All)" value="15">', shown["text"])
    made = other.post({"page": "DBDatabaseAdd", "CSRFTicket": other.ticket(), "rw": "di", "Cols": 1,
                       "Name": "made meanwhile", "Memo": "", "ID": 0, "Name1": "item", "Type1": "String",
                       manager.group(1) if manager else "All": "15"})
    expect(number_in(made["location"], "added") is not None,
           "a library made during the import: %r" % (code_of(made) or made["text"][:200]))
    if "imported" in names:
        values = exported(other, names["imported"], "the new library during its import")
        expect(values == ROWS[:2 * BATCH], "during the import the new library holds %d records, not its first two "
               "batches" % len(values))


if __name__ == "__main__":
    sys.exit(main())
