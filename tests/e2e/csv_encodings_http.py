"""CSV files in the encodings people have, over HTTP from an empty program directory: a UTF-8
file with a byte-order mark that python3 wrote (Japanese names, quoted commas, doubled quotes,
line breaks in cells) becomes a library through the pages, its column page showing the first rows
as they will be stored, and the records equal to what python3 reads; the library downloaded as
UTF-8 (with its mark and a row of names) and as Shift_JIS reads back in python3 as the same rows,
and the UTF-8 download makes a second library whose Shift_JIS download is the first one's bytes;
`db -csv -i` takes the encoding as "-e"; and files the pages must refuse are refused with their
code and the row and column the words name, keeping nothing.

    csv_encodings_http.py BASE_URL PROGRAM_DIR

Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import html
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint, listed  # noqa: E402
from csv_export_http import raw_get  # noqa: E402
from field_pages_http import Visitor, code_of, expect, failures, form_fields, install, number_in  # noqa: E402
from import_pages_http import csv_bytes, key_of, read_back, upload  # noqa: E402
from record_copy_pages_http import multipart  # noqa: E402

HEADER = ["名前", "数量", "メモ"]
ROWS = [
    ["山田, 太郎", "12", "一行目\n二行目"],
    ['引用符 "A" を含む', "5", "ｶﾀｶﾅと〒"],
    ["高橋 ※", "-3", ""],
]


def preview(text):
    """The cells of the column page's table of first rows."""
    found = re.search(r'<table class="tv-list" id="tv_preview"[^>]*>(.*?)</table>', text, re.S)
    if not found:
        return None
    return [[html.unescape(c) for c in re.findall(r"<td>(.*?)</td>", row, re.S)]
            for row in re.findall(r"<tr>(.*?)</tr>", found.group(1), re.S)]


def import_library(visitor, name, data, extra, types):
    """A library from the file through the import pages: (its number or None, the column page)."""
    answer = upload(visitor, "DBImportCSV", extra, "file.csv", data)
    if key_of(answer) is None:
        expect(False, "%s: the upload was refused: %r %r" % (name, code_of(answer), answer["text"][-300:]))
        return None, ""
    columns = visitor.get(answer["location"].split("?", 1)[1])["text"]
    lint(columns, name + ": the column page")
    form = dict(form_fields(columns, "tv_importform"))
    form["Name"] = name
    for n, kind in enumerate(types, 1):
        form["Type%d" % n] = kind
    answer = visitor.post(form)
    did = number_in(answer["location"], "Added")
    expect(did is not None, "%s: no library: %r" % (name, code_of(answer)))
    return did, columns


def download(visitor, did, charset, names):
    """The download of every column the page offers checked, in the charset, with or without the
    row of names: (content type, bytes)."""
    page = visitor.get("page=DBExportCSV&DID=%s" % did)["text"]
    lint(page, "the download's column page")
    fields = [f for f in form_fields(page, "tv_exportform") if f[0] not in ("Charset", "FieldName")]
    fields.append(("Charset", charset))
    if names:
        fields.append(("FieldName", "1"))
    query = "&".join("%s=%s" % (name, value) for name, value in fields)
    headers, body = raw_get(visitor, query)
    return headers.get("Content-Type", ""), body


def run_db(program_dir, args):
    env = {k: v for k, v in os.environ.items() if k != "REQUEST_METHOD"}
    done = subprocess.run([os.path.join(program_dir, "db")] + args, cwd=program_dir, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
    return done.returncode, done.stdout.decode("cp932", "replace")


def refused(answer, code, words):
    """Whether the answer is the refusal of the code whose words hold every one of words."""
    return code_of(answer) == code and key_of(answer) is None and all(w in answer["text"] for w in words)


def main():
    base, program_dir = sys.argv[1], sys.argv[2]
    admin = install(base, [("hanako", "hana-pw")])
    hanako = Visitor(base)
    hanako.login("hanako", "hana-pw")
    form = hanako.get("page=DBImportCSV")["text"]
    expect(dict(form_fields(form, "tv_uploadform")).get("Encoding") == "auto", "the upload form offers no encoding")

    # A UTF-8 file with its mark, read automatically; the column page shows the rows as stored.
    data = csv_bytes([HEADER] + ROWS, "utf-8-sig")
    expect(read_back(data, "utf-8-sig") == [HEADER] + ROWS, "python3 reads back what it wrote")
    did, columns = import_library(hanako, "売上", data, [("FieldName", "1")], ["String", "Number", "Text"])
    if did is None:
        return
    form = dict(form_fields(columns, "tv_importform"))
    expect([form.get("Name%d" % n) for n in (1, 2, 3)] == HEADER, "the header names the fields: %r" % form)
    shown = preview(columns)
    expect(shown is not None and [[c.replace("\r", "") for c in row] for row in shown] == [HEADER] + ROWS,
           "the column page shows the rows as python3 reads them: %r" % shown)
    rows = listed(hanako, did)
    expect([rows.get(n, [""] * 3)[:2] for n in (1, 2, 3)] == [r[:2] for r in ROWS], "the records: %r" % rows)

    # Downloaded in both encodings, with the row of names and the record numbers.
    want = [["レコード番号"] + HEADER] + [[str(n)] + r for n, r in enumerate(ROWS, 1)]
    kind, utf8 = download(hanako, did, "utf8", True)
    expect("charset=UTF-8" in kind and utf8.startswith(b"\xef\xbb\xbf"), "UTF-8 download: %r %r" % (kind, utf8[:8]))
    expect(read_back(utf8, "utf-8-sig") == want, "the UTF-8 download: %r" % read_back(utf8, "utf-8-sig"))
    kind, sjis = download(hanako, did, "sjis", True)
    expect("charset=Shift_JIS" in kind and read_back(sjis, "cp932") == want,
           "the Shift_JIS download: %r %r" % (kind, sjis[:200]))
    _, plain = download(hanako, did, "sjis", False)
    expect(read_back(plain, "cp932") == want[1:], "without names the download starts with the records")

    # The UTF-8 download makes a library whose Shift_JIS download is the first one's bytes.
    again, _ = import_library(hanako, "読み戻し", utf8, [("FieldName", "1"), ("RNumber", "1")],
                              ["String", "Number", "Text"])
    if again is not None:
        expect(download(hanako, again, "sjis", True)[1] == sjis, "the round trip changed the bytes")

    # A merge from a UTF-8 file without a mark, chosen as UTF-8: record 2 changed.
    answer = upload(hanako, "DBMergeCSV", [("DID", did), ("Encoding", "utf8")], "m.csv",
                    csv_bytes([["2", "鈴木 一郎", "8"]], "utf-8"))
    if key_of(answer):
        chooser = hanako.get(answer["location"].split("?", 1)[1])["text"]
        expect(preview(chooser) == [["2", "鈴木 一郎", "8"]], "the merge page's rows: %r" % preview(chooser))
        fids = re.findall(r'name="AID" value="(\d+)"', chooser)
        picked = [f for f in form_fields(chooser, "tv_mergeform") if not (f[0] == "AID" and f[1] == fids[-1])]
        hanako.post(picked)
        expect(listed(hanako, did).get(2, [""])[:2] == ["鈴木 一郎", "8"], "the merge: %r" % listed(hanako, did).get(2))
    else:
        expect(False, "the merge upload: %r" % code_of(answer))

    # Refused with the row and column (or the count) in the words; no key, no library, no change.
    top = hanako.get("page=DBIndex")["text"]
    before = listed(hanako, did)
    wide = ",".join(["x"] * 1001).encode() + b"\r\n"
    long_cell = b'a,"' + b"y" * 65537 + b'"\r\n'
    cases = [
        # what, page, extra fields, bytes, code, words
        ("no Shift_JIS form", "DBImportCSV", [], csv_bytes([HEADER, ["a", "b"], ["c", "𠮷野家"]], "utf-8-sig"),
         "13769", ["3 行目 2 列目", "U+20BB7"]),
        ("no Shift_JIS form, merged", "DBMergeCSV", [("DID", did)], csv_bytes([["1", "𠮷"]], "utf-8-sig"), "13769",
         ["1 行目 2 列目", "U+20BB7"]),
        ("Shift_JIS read as UTF-8", "DBImportCSV", [("Encoding", "utf8")], csv_bytes([["a", "b"], ["c", "漢字"]]),
         "13764", ["2 行目 2 列目"]),
        ("1,001 columns", "DBImportCSV", [], wide, "13767", ["1 行目に 1001 列"]),
        ("a megabyte of commas", "DBMergeCSV", [("DID", did)], b"," * 999000, "13767", ["1 行目に 999000 列"]),
        ("a cell too long", "DBImportCSV", [], long_cell, "13768", ["1 行目 2 列目", "65537 バイト"]),
    ]
    for what, page, extra, body, code, words in cases:
        answer = upload(hanako, page, extra, "bad.csv", body)
        expect(refused(answer, code, words), "%s: %r, not %s with %r: %r" % (
            what, code_of(answer), code, words, re.sub(r"<[^>]+>", "", answer["text"])[-400:]))
    # Store files and templates of noise are refused as unreadable stores, leaving nothing.
    templates = hanako.get("page=DBTemplateList")["text"]
    noise = os.urandom(1000000)
    for page, extra in [("DBImportQel", []), ("DBTemplateImport", [("rw", "di")])]:
        answer = upload(hanako, page, extra, "noise.qel", noise)
        expect(code_of(answer) == "401", "a store file of noise through %s: %r" % (page, code_of(answer)))
    expect(hanako.get("page=DBTemplateList")["text"] == templates, "a store file of noise left a template")
    expect(hanako.get("page=DBIndex")["text"] == top, "a refused file left a library behind")
    expect(listed(hanako, did) == before, "a refused merge changed the records")

    # The user list takes the same column bound, and keeps nobody of a refused file.
    users = admin.get("page=DBAdminUsers")["text"]
    answer = multipart(admin, [("page", "DBAdminUserImport"), ("CSRFTicket", admin.ticket()), ("rw", "of"),
                               ("op", "import")], {"User": ("users.csv", b",".join([b"u"] * 1200) + b"\r\n")})
    expect(code_of(answer) == "13767" and "1200" in answer["text"], "a user list of 1,200 columns: %r" % code_of(answer))
    expect(admin.get("page=DBAdminUsers")["text"] == users, "a refused user list changed the users")

    # The command line: "-e utf8" imports a UTF-8 file (record number, creation time, creator,
    # change time and changer first, then the fields); a character without a code is refused with its place, and nothing is imported.
    path = os.path.join(program_dir, "tva", "tmp", "cl.csv")
    with open(path, "wb") as out:
        out.write(csv_bytes([["", "", "", "", "", "コマンド行", "1", "UTF-8"]], "utf-8"))
    status, text = run_db(program_dir, ["-csv", "-i", path, "-l", str(did), "-e", "utf8"])
    rows = listed(hanako, did)
    expect(status == 0 and any(r[:1] == ["コマンド行"] for r in rows.values()), "-e utf8: %r %r" % (status, text))
    with open(path, "wb") as out:
        out.write(csv_bytes([["", "", "", "", "", "a", "1", ""], ["", "", "", "", "", "b", "2", "𠮷"]], "utf-8"))
    status, text = run_db(program_dir, ["-csv", "-i", path, "-l", str(did), "-e", "utf8"])
    expect(status != 0 and "Error (code:13769)" in text and "Position (row:2 column:8)" in text,
           "a character without a code on the command line: %r %r" % (status, text))
    expect(listed(hanako, did) == rows, "the refused command line changed the records")
    os.remove(path)


if __name__ == "__main__":
    main()
    print("\n".join(failures) if failures else "ok")
    sys.exit(1 if failures else 0)
