"""The CSV import pages over HTTP, from an empty program directory: a user uploads a Shift_JIS CSV
file that python3's csv module wrote (quoted commas, doubled quotes, line breaks in cells, a
header line), names and types its columns and gets a library whose list shows what python3 reads;
a second file merges into it by record number; bad uploads and foreign draft keys are refused with
their codes before anything is made; the library's data file, uploaded, becomes a second library
named apart from the first, with the same records.

    import_pages_http.py BASE_URL PROGRAM_DIR

BASE_URL is lighttpd's root (the program answers at BASE_URL/db) on an empty program directory,
PROGRAM_DIR that directory: the library's store file the pages wrote is read from it (never
written) to be uploaded as a data file.
Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import csv
import io
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint, listed  # noqa: E402
from field_pages_http import Visitor, code_of, expect, failures, field_rows, form_fields, install, number_in  # noqa: E402
from gate_table_http import set_rights  # noqa: E402
from record_copy_pages_http import multipart  # noqa: E402

HEADER = ["名前", "数量", "メモ"]
ROWS = [
    ["山田, 太郎", "12", "一行目\n二行目"],
    ['引用符 "A" を含む', "5", "plain"],
    ["三番目", "01", ""],
]
MERGE = [["1", "山田 花子", "7"], ["", "追加", "-3"]]


def csv_bytes(rows, encoding="cp932"):
    out = io.StringIO()
    csv.writer(out, lineterminator="\r\n").writerows(rows)
    return out.getvalue().encode(encoding)


def read_back(data, encoding="cp932"):
    return list(csv.reader(io.StringIO(data.decode(encoding), newline="")))


def shown(visitor, query, what):
    answer = visitor.get(query)
    expect(answer["status"] == 200 and not code_of(answer), "%s: refused %r" % (what, code_of(answer)))
    lint(answer["text"], what)
    return answer["text"]


def upload(visitor, page, extra, filename, data):
    fields = [("page", page), ("CSRFTicket", visitor.ticket())] + list(extra)
    files = {"File": (filename, data)} if filename is not None else {}
    if filename is None:
        fields.append(("File", ""))
    return multipart(visitor, fields, files)


def key_of(answer):
    found = re.search(r"SSID=([A-Za-z0-9-]+)", answer["location"])
    return found.group(1) if found else None


def main():
    base = sys.argv[1]
    install(base, [("hanako", "hana-pw"), ("jiro", "jiro-pw")])
    hanako, jiro = Visitor(base), Visitor(base)
    hanako.login("hanako", "hana-pw")
    jiro.login("jiro", "jiro-pw")
    shown(hanako, "page=DBImportCSV", "the upload form")

    # Bad uploads: refused with their codes, no key handed out.
    for name, data, code in [("list.txt", b"a,b\r\n", "13761"), (None, b"", "10302")]:
        answer = upload(hanako, "DBImportCSV", [("FieldName", "1")], name, data)
        expect(code_of(answer) == code and key_of(answer) is None, "upload %r: %r, not %s" % (name, code_of(answer), code))

    data = csv_bytes([HEADER] + ROWS)
    expect(read_back(data) == [HEADER] + ROWS, "python3 reads back what it wrote")
    answer = upload(hanako, "DBImportCSV", [("FieldName", "1")], "sales.CSV", data)
    key = key_of(answer)
    expect(key is not None and re.search(r"-u\d+$", key) is not None,
           "the upload gives a key of the user's own: %r %r" % (answer["location"], code_of(answer)))
    if key is None:
        return
    columns = shown(hanako, answer["location"].split("?", 1)[1], "the column form")
    form = dict(form_fields(columns, "tv_importform"))
    expect(form.get("Cols") == "3" and form.get("CsvCols") == "3", "three columns to name: %r" % form)
    expect([form.get("Name%d" % n) for n in (1, 2, 3)] == HEADER, "the header names the fields: %r" % form)
    form.update({"Name": "売上", "Type1": "String", "Type2": "Number", "Type3": "Text"})

    # Another user may neither see nor use the upload.
    foreign = jiro.get("page=DBImportCSV&SSID=%s&FieldName=1" % key)
    expect("tv_importform" not in foreign["text"] or "山田" not in foreign["text"], "another user sees the upload")
    stolen = dict(form, CSRFTicket=jiro.ticket(), Name="盗用")
    answer = jiro.post(stolen)
    expect(code_of(answer) == "101", "another user's key: %r, not 101" % code_of(answer))

    # No column left for fields once the record information takes its own.
    answer = hanako.post(dict(form, CsvCols="1", RNumber="1", Name="列なし"))
    expect(code_of(answer) == "13762", "no column for fields: %r, not 13762" % code_of(answer))

    answer = hanako.post(form)
    did = number_in(answer["location"], "Added")
    expect(did is not None, "the library was not made: %r" % (code_of(answer) or answer["text"][:300]))
    if did is None:
        return
    done = shown(hanako, answer["location"].split("?", 1)[1], "the result")
    count = re.search(r'<span id="tv_importcount">(\d+)</span>', done)
    expect(count is not None and count.group(1) == "3", "the result counts three records: %r" % done[-600:])
    rows = listed(hanako, did)
    expect(sorted(rows) == [1, 2, 3], "records 1-3: %r" % rows)
    # The list shows the values as python3 read them; "01" is no number and stays empty.
    expect(rows.get(1, [""])[0] == ROWS[0][0] and rows.get(2, [""])[0] == ROWS[1][0], "names: %r" % rows)
    expect(rows.get(1, ["", ""])[1] == "12" and rows.get(3, ["", "x"])[1] == "", "numbers: %r" % rows)
    # Sortable by every field that can sort, as a library made on the form, with whole indexes.
    sorted_by = {row[2]: "[\u4e26\u3079\u66ff\u3048\u306b\u4f7f\u3046]" in row[3]
                 for row in field_rows(hanako.get("page=DBFieldList&DID=%d" % did)["text"])}
    expect(sorted_by == {HEADER[0]: True, HEADER[1]: True, HEADER[2]: False},
           "a library made from a CSV file sorts as %r" % sorted_by)
    indexes = hanako.get("page=DBLibraryIndex&DID=%d" % did)["text"]
    expect('id="ix_fieldsok"' in indexes, "the new library's field indexes need a repair")

    # The same key a second time: the draft went with the commit.
    answer = hanako.post(dict(form, Name="売上2"))
    expect(code_of(answer) == "101", "a used key: %r, not 101" % code_of(answer))

    # A merge by record number: record 1 updated, a new record added, the memo left alone.
    answer = upload(hanako, "DBMergeCSV", [("DID", did)], "merge.csv", csv_bytes(MERGE))
    mkey = key_of(answer)
    expect(mkey is not None, "the merge upload: %r" % code_of(answer))
    if mkey is None:
        return
    chooser = shown(hanako, answer["location"].split("?", 1)[1], "the merge columns")
    form = form_fields(chooser, "tv_mergeform")
    listed_fields = re.findall(r'name="AID" value="(\d+)"', chooser)
    memo_fid = listed_fields[2] if len(listed_fields) == 3 else None
    form = [f for f in form if not (f[0] == "AID" and f[1] == memo_fid)]
    answer = hanako.post(form)
    merged = shown(hanako, answer["location"].split("?", 1)[1], "the merge result") if answer["location"] else ""
    count = re.search(r'<span id="tv_mergecount">(\d+)</span>', merged)
    expect(count is not None and count.group(1) == "2", "two records merged: %r %r" % (code_of(answer), merged[-400:]))
    rows = listed(hanako, did)
    expect(sorted(rows) == [1, 2, 3, 4], "a record added after the largest: %r" % rows)
    expect(rows.get(1, [""])[0] == "山田 花子" and rows.get(1, ["", ""])[1] == "7", "record 1 updated: %r" % rows.get(1))
    expect(rows.get(4, [""])[0] == "追加" and rows.get(4, ["", ""])[1] == "-3", "record 4 added: %r" % rows.get(4))

    # A field the manager may not read is not offered: the merge would skip it, and the columns
    # after it would land one field off.
    number_fid = listed_fields[1] if len(listed_fields) == 3 else "0"
    set_rights(hanako, did, "All", [], fid=number_fid)
    answer = upload(hanako, "DBMergeCSV", [("DID", did)], "merge.csv", csv_bytes(MERGE))
    chooser = shown(hanako, answer["location"].split("?", 1)[1], "the merge columns") if key_of(answer) else ""
    offered = re.findall(r'name="AID" value="(\d+)"', chooser)
    expect(offered == [listed_fields[0], memo_fid] if memo_fid else False,
           "with the number unreadable the merge offers %r of %r" % (offered, listed_fields))
    set_rights(hanako, did, "All", ["Read", "Write"], fid=number_fid)

    # A data file with another extension is refused before anything is kept.
    answer = upload(hanako, "DBImportQel", [], "library.csv", b"x")
    expect(code_of(answer) == "13760", "a store file not .qel: %r" % code_of(answer))

    # The library's own data file: its count shown, then a library of the same records whose
    # name is kept apart from the first; nobody else may take the upload's key.
    with open(os.path.join(sys.argv[2], "tva/data/db/%d.qel" % did), "rb") as stored:
        data = stored.read()
    answer = upload(hanako, "DBImportQel", [], "sales.QEL", data)
    count = re.search(r'<span id="tv_qelcount">(\d+)</span>', answer["text"])
    expect(count is not None and count.group(1) == "4", "the data file's count: %r %r" % (code_of(answer), count))
    lint(answer["text"], "the data file's count")
    form = form_fields(answer["text"], "tv_addform")
    stolen = [[name, jiro.ticket() if name == "CSRFTicket" else value] for name, value in form]
    expect(code_of(jiro.post(stolen)) == "101", "another user added a library from the upload")
    answer = hanako.post(form)
    copy = number_in(answer["location"], "Added")
    expect(copy is not None and copy != did, "the data file made no library: %r" % code_of(answer))
    if copy is None:
        return
    # The form sent again (a double click, a retry) answers the library its first sending made.
    again = hanako.post(form)
    expect(number_in(again["location"], "Added") == copy, "the form sent again: %r %r" % (code_of(again), again["location"]))
    done = shown(hanako, answer["location"].split("?", 1)[1], "the data file's library")
    name = re.search(r'<a id="tv_importedlib"[^>]*>([^<]*)</a>', done)
    expect(name is not None and name.group(1) == "売上 - 1", "named apart: %r" % (name and name.group(1)))
    expect(listed(hanako, copy) == rows, "the same records: %r" % listed(hanako, copy))

    # The same file as an older version wrote it (its "Version" text), or with no version at all,
    # is converted on its way in; one of a newer version is refused by both pages, which say why
    # and keep nothing of it.
    marker = b"\x07\x00\x00\x00Version\x03\x00\x00\x00\x03\x00\x00\x008.0"
    expect(marker in data, "the data file names its version")
    for what, older in [("7.0", data.replace(marker, marker[:-3] + b"7.0")),
                        ("no version", data.replace(marker, marker.replace(b"Version", b"Versiox")))]:
        answer = upload(hanako, "DBImportQel", [], "old.qel", older)
        count = re.search(r'<span id="tv_qelcount">(\d+)</span>', answer["text"])
        expect(count is not None and count.group(1) == "4",
               "%s: the older data file's count: %r %r" % (what, code_of(answer), count))
    top = hanako.get("page=DBIndex")["text"]
    newer = data.replace(marker, marker[:-3] + b"9.0")
    for page, extra in [("DBImportQel", []), ("DBTemplateImport", [("rw", "di")])]:
        answer = upload(hanako, page, extra, "new.qel", newer)
        expect(code_of(answer) == "13766" and "\u65b0\u3057\u3044\u7248" in answer["text"],
               "a newer file through %s: %r, not 13766 with its words" % (page, code_of(answer)))
    expect(hanako.get("page=DBIndex")["text"] == top, "a newer file left a library behind")
    expect("tl-id" not in hanako.get("page=DBTemplateList")["text"], "a newer file left a template behind")

if __name__ == "__main__":
    main()
    print("\n".join(failures) if failures else "ok")
    sys.exit(1 if failures else 0)
