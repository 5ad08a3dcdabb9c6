"""The CSV download over HTTP, from an empty program directory: a library made through the pages
from a CSV file with a field of every type whose values the import keeps is downloaded with its
record numbers; python3's csv module reads the file (cp932) as the values that were uploaded (texts
that would run as spreadsheet formulas guarded by an apostrophe the record does not hold); the
file, uploaded again, makes a new library whose download is the same bytes; the column page
refuses an empty choice and passes xmllint.

    csv_export_http.py BASE_URL

Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import csv
import io
import os
import re
import sys
import urllib.error
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint  # noqa: E402
from field_pages_http import (Visitor, code_of, expect, failures, field_rows, form_fields, install,  # noqa: E402
                               number_in)
from import_pages_http import csv_bytes, key_of, read_back, upload  # noqa: E402

# Every type whose cells the import stores, with values in the forms the download writes them
# (a number with the decimals its field learnt from the file).
TYPES = ["String", "Text", "Number", "URL", "Boolean", "Radio", "Select", "User",
         "Date", "Time", "DateTime", "TimeSpan"]
ROWS = [
    ["1", "山田, 太郎", "一行目\n二行目", "12.50", "http://example.com/a,例の場所", "1", "赤", "大", "hanako",
     "2027/3/1", "9:05", "2027/3/1 9:05", "1:02:03:04"],
    ["2", '引用符 "A"', "", "-0.25", "https://example.com/b", "", "青", "小", "jiro",
     "1999/12/31", "23:59", "1999/12/31 0:00", "0:00:00:59"],
    ["5", "", "三行\n目も", "0.00", "", "1", "", "", "", "", "", "", ""],
    # Texts a spreadsheet would run as formulas, as the download writes them: the leading
    # apostrophe is not stored, and a number keeps its sign.
    ["6", "'=1+2", "'@SUM(A1)\n'-x", "-3.00", "", "", "", "'+大", "", "", "", "", ""],
    ["7", "''=x", "'\t一", "-0.50", "", "", "", "", "", "", "", "", ""],
]


def raw_get(visitor, query):
    """The answer's headers and bytes as the program sent them (no decoding)."""
    try:
        response = visitor.opener.open(urllib.request.Request(visitor.base + "?" + query))
    except urllib.error.HTTPError as error:
        response = error
    return response.headers, response.read()


def make_library(visitor, name, data):
    """A library from the CSV bytes through the import pages, the first column taken as record
    numbers; its number, or None."""
    answer = upload(visitor, "DBImportCSV", [("RNumber", "1")], "export.csv", data)
    if key_of(answer) is None:
        expect(False, "%s: the upload was refused: %r" % (name, code_of(answer)))
        return None
    columns = visitor.get(answer["location"].split("?", 1)[1])["text"]
    form = dict(form_fields(columns, "tv_importform"))
    form["Name"] = name
    for n, kind in enumerate(TYPES, 1):
        form["Type%d" % n] = kind
        form["Name%d" % n] = kind
    answer = visitor.post(form)
    did = number_in(answer["location"], "Added")
    expect(did is not None, "%s: no library: %r" % (name, code_of(answer)))
    return did


def download(visitor, did, what):
    """The download of the columns the page offers checked (the record number and every field),
    reached through the link of the library's record list."""
    listing = visitor.get("page=DBView&DID=%s" % did)["text"]
    link = re.search(r'id="tv_exportcsv" href="[^"?]*\?([^"]*)"', listing)
    expect(link is not None, "%s: the record list links no download" % what)
    page = visitor.get(link.group(1).replace("&amp;", "&") if link else "page=DBExportCSV&DID=%s" % did)
    expect(page["status"] == 200 and not code_of(page), "%s: the column page: %r" % (what, code_of(page)))
    lint(page["text"], what + ": the column page")
    fields = form_fields(page["text"], "tv_exportform")
    query = "&".join("%s=%s" % (name, value) for name, value in fields)
    headers, body = raw_get(visitor, query)
    expect("text/csv" in headers.get("Content-Type", ""), "%s: content type %r" % (what, headers.get("Content-Type")))
    return body


def main():
    base = sys.argv[1]
    install(base, [("hanako", "hana-pw"), ("jiro", "jiro-pw")])
    hanako = Visitor(base)
    hanako.login("hanako", "hana-pw")
    source = csv_bytes(ROWS)
    expect(read_back(source) == ROWS, "python3 reads back what it wrote")

    first = make_library(hanako, "書き出し元", source)
    if first is None:
        return
    exported = download(hanako, first, "the first download")
    got = read_back(exported)
    expect(got == ROWS, "python3 reads the uploaded values:\n%r\n%r" % (got, ROWS))
    shown = hanako.get("page=DBRecord&DID=%s&RID=6" % first)["text"]
    expect("=1+2" in shown and "'=1+2" not in shown and "&#39;=1+2" not in shown,
           "the record holds the formula's text without the apostrophe")

    second = make_library(hanako, "読み戻し", exported)
    if second is None:
        return
    again = download(hanako, second, "the second download")
    expect(again == exported, "the same bytes:\n%r\n%r" % (again, exported))

    # A library longer than a page of its record list: the download holds every record.
    long_rows = [[str(n), "row %d" % n] + [""] * (len(TYPES) - 1) for n in range(1, 46)]
    longer = make_library(hanako, "長いライブラリ", csv_bytes(long_rows))
    if longer is not None:
        got = read_back(download(hanako, longer, "the long download"))
        expect(got == long_rows, "the long download holds %d of 45 records" % len(got))

    # Reached from a view, the page offers the view's columns: a field and the update time of a
    # view over two of the fields, not the record number; the download holds just those.
    fids = [row[0] for row in field_rows(hanako.get("page=DBFieldList&DID=%s" % first)["text"])]
    added = hanako.post([[n, "二列" if n == "Name" else v] for n, v in
                         form_fields(hanako.get("page=DBViewList&DID=%s" % first)["text"], "vl_addform")] + [["op", "add"]])
    vid = number_in(added["location"], "VID")
    expect(vid is not None, "no view: %r" % code_of(added))
    edit = hanako.get("page=DBViewEdit&DID=%s&VID=%s" % (first, vid))["text"]
    hanako.post([f for f in form_fields(edit, "ve_addform") if f[0] != "AID"] +
                [["AID", str(fids[2])], ["AID", "MTime"], ["op", "addcolumns"]])
    listing = hanako.get("page=DBView&DID=%s&VID=%s" % (first, vid))["text"]
    link = re.search(r'id="tv_exportcsv" href="[^"?]*\?([^"]*)"', listing)
    page = hanako.get(link.group(1).replace("&amp;", "&") if link else "page=DBExportCSV&DID=%s" % first)["text"]
    offered = [name for name, _ in form_fields(page, "tv_exportform") if name == "MTime" or name.isdigit()]
    expect(offered == ["MTime", str(fids[2])], "from the view the page offers %r" % offered)
    plain = hanako.get("page=DBExportCSV&DID=%s" % first)["text"]
    offered = [name for name, _ in form_fields(plain, "tv_exportform") if name in ("RNumber", "MTime") or name.isdigit()]
    expect(offered == ["RNumber"] + [str(f) for f in fids], "without a view the page offers %r" % offered)

    # Nothing chosen: the page says so instead of an empty file.
    answer = hanako.get("page=DBExportCSV&ct=1&Step=file&DID=%s" % first)
    expect(answer["status"] == 200 and "tv_nocolumns" in answer["text"], "no column chosen: %r" % answer["text"][:300])
    lint(answer["text"], "no column chosen")


if __name__ == "__main__":
    main()
    print("\n".join(failures) if failures else "ok")
    sys.exit(1 if failures else 0)
