"""The import and template stage of the browser road: a user new to the installation turns a
Shift_JIS CSV file that python3 wrote into a library, merges a second file into it, downloads it as
CSV, and keeps a template of it that he downloads, uploads again and makes a library from.

    walk_imports(road, owner, other)

owner and other are (account, password) of users the administrator added, whose login the
browser holds for owner (the stage walks as owner only). In the browser: from the top page to the CSV import, the file (a header
line, quoted commas, doubled quotes, line breaks in cells) chosen, its columns named and typed,
the library made with the file's three records, which its list and record page show as python3
reads them; from the library's design to the merge, a file without a header whose first column is
the record number merged with one field left unchosen (record 1 changed, record 4 added, the
unchosen field kept); the download of the library's CSV file, which python3 reads (cp932) as the
list shows it; from the library's page to a template of it, listed, downloaded, uploaded again (and
named apart from the first), and used to make a library with the same fields and no records; then
a UTF-8 file with its byte-order mark made into a library, downloaded in UTF-8 and in Shift_JIS
through the download form (the files the browser saves) and read back by python3, a record whose
texts a spreadsheet would run as formulas downloaded with them guarded and that file merged back
with every record unchanged, and a file with a character outside Shift_JIS refused. Served by the
test build of `db` (its program folder given), a merge that build killed after its first commit:
from the words on the library's record list to the page of their link, which names the stopped
run, its file chosen again there, only its rest taken and the words gone. Every page shown is
recorded (screenshot, bytes, xmllint).

Run alone (tests/e2e/ui_imports_browser_slow_test.cc):

    ui_road_imports.py BASE_URL OUT_DIR ACCOUNT PASSWORD OTHER_ACCOUNT OTHER_PASSWORD [PROGRAM_DIR]

on an empty program directory: the first visit and both users are set up over HTTP, ACCOUNT logs
in through the login form and the stage is walked; prints "ok: N steps" and exits 0, or prints
what failed and exits 1.
"""
import base64
import json
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from import_pages_http import csv_bytes, read_back as read_csv  # noqa: E402
from ui_road_views import click, location_number, visit  # noqa: E402

# The file's header names the fields: "名前" (name), "数量" (quantity), "メモ" (memo).
HEADER = ["\u540d\u524d", "\u6570\u91cf", "\u30e1\u30e2"]
ROWS = [
    ["\u5c71\u7530, \u592a\u90ce", "12", "\u4e00\u884c\u76ee\n\u4e8c\u884c\u76ee"],
    ['\u5f15\u7528\u7b26 "A" \u3068, \u30b3\u30f3\u30de', "5", "plain"],
    ["\u4e09\u756a\u76ee", "-0.5", ""],
]
# The merge: record 1's name and number changed, a new record; the memo column is left out.
MERGE = [["1", "\u5c71\u7530 \u82b1\u5b50", "7"], ["", "\u8ffd\u52a0 \"\u65b0\"", "-3"]]
LIBRARY = "\u58f2\u4e0a\u306e\u53d6\u308a\u8fbc\u307f"  # "売上の取り込み": the library the file makes
TEMPLATE = "\u58f2\u4e0a\u306e\u578b"  # "売上の型": its template
FROM_TEMPLATE = "\u578b\u304b\u3089\u306e\u5e33\u7c3f"  # "型からの帳簿": the library made from it


# A UTF-8 file's rows: a quoted comma, doubled quotes, a line break, half-width katakana.
UTF8_ROWS = [
    ["\u9234\u6728, \u4e00\u90ce", "8", "\u4e00\u884c\u76ee\n\u4e8c\u884c\u76ee"],
    ['\u5f15\u7528\u7b26 "B"', "-2", "\uff76\uff80\uff76\uff85"],
]
UTF8_LIBRARY = "UTF-8 \u306e\u58f2\u4e0a"  # "UTF-8 の売上"
# A record that a spreadsheet would run: a link formula ("開く": open) as the name, a negative
# number, a sum as the memo. The number is a number, the texts formulas.
FORMULA_ROW = ['=HYPERLINK("http://127.0.0.1/x","\u958b\u304f")', "-3", "-1+2"]
# "レコード番号": the record number's column head.
RECORD_NUMBER = "\u30ec\u30b3\u30fc\u30c9\u756a\u53f7"


def csv_file(road, name, rows):
    """rows written by python3's csv module as Shift_JIS into the stage's output folder; its path."""
    path = os.path.join(road.out, name)
    with open(path, "wb") as f:
        f.write(csv_bytes(rows))
    return path


def choose_file(road, selector, path):
    road.page.send("DOM.enable")
    document = road.page.send("DOM.getDocument")
    node = road.page.send("DOM.querySelector", {"nodeId": document["root"]["nodeId"], "selector": selector})
    road.page.send("DOM.setFileInputFiles", {"nodeId": node["nodeId"], "files": [path]})


def fetch(road, address):
    """(bytes, Content-Type, Content-Disposition) of address fetched by the browser with its cookies,
    as a click on a download link asks for it."""
    got = road.page.send("Runtime.evaluate", {
        "expression": """fetch(%s, {credentials: 'same-origin'}).then(async r => {
              const b = new Uint8Array(await r.arrayBuffer());
              let s = ''; for (const c of b) s += String.fromCharCode(c);
              return {body: btoa(s), type: r.headers.get('Content-Type') || '',
                      disposition: r.headers.get('Content-Disposition') || ''}; })""" % json.dumps(address),
        "awaitPromise": True, "returnByValue": True})["result"]["value"]
    return base64.b64decode(got["body"]), got["type"], got["disposition"]


def download_by_form(road, name):
    """The download form shown sent by its button, as a user downloads: the bytes of the file the
    browser saved (kept in the stage's output folder under name)."""
    folder = os.path.join(road.out, "download-" + name)
    os.makedirs(folder, exist_ok=True)
    road.page.send("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})
    road.page.evaluate("document.querySelector('#tv_export').click()")
    files, deadline = [], time.time() + 60
    while time.time() < deadline:
        files = os.listdir(folder)
        if files and not any(f.endswith(".crdownload") for f in files):
            break
        time.sleep(0.1)
    # The later steps of the road download nothing by chance.
    road.page.send("Browser.setDownloadBehavior", {"behavior": "default"})
    road.expect(len(files) == 1 and files[0].lower().endswith(".csv"), "the %s download saved %r" % (name, files))
    return open(os.path.join(folder, files[0]), "rb").read() if len(files) == 1 else b""


def same_rows(shown, want):
    """Rows of (record number, name, number) alike: the names as they are, the numbers as values
    (the learnt decimal places add zeros)."""
    def key(row):
        try:
            return row[0], row[1], float(row[2])
        except (ValueError, IndexError):
            return tuple(row)
    return [key(r) for r in shown] == [key(r) for r in want]


def upload(road, path, name):
    """The file at path chosen in the shown page's upload form and sent, recorded as name."""
    choose_file(road, "#tv_uploadform input[name=File]", path)
    road.record(name)
    road.submit("#tv_uploadform")


def rows_listed(road):
    """The list's rows: the record number, then each column's text."""
    return road.page.evaluate("""[...document.querySelectorAll('#tv_records tr')].slice(1)
        .map(r => [...r.cells].map(c => c.innerText.trim()))""")


def import_csv(road):
    """The CSV file becomes a library; its number."""
    path = csv_file(road, "import-sales.csv", [HEADER] + ROWS)
    road.expect(read_csv(open(path, "rb").read()) == [HEADER] + ROWS, "python3 reads back what it wrote")
    visit(road, "page=DBIndex")
    click(road, "#tv_importcsv")
    road.expect(road.page.evaluate("!!document.querySelector('#tv_uploadform')"), "the top page does not lead to the import")
    road.page.evaluate("document.querySelector('#tv_fieldname').checked = true")
    upload(road, path, "imports-upload")
    names = road.page.evaluate("[...document.querySelectorAll('#tv_columns input[name^=Name]')].map(e => e.value)")
    road.expect(names == HEADER, "the header does not name the columns: %r" % names)
    road.page.evaluate("""(() => { const f = document.querySelector('#tv_importform');
        f.elements['Name'].value = %s; f.elements['Type1'].value = 'String';
        f.elements['Type2'].value = 'Number'; f.elements['Type3'].value = 'Text'; })()""" % json.dumps(LIBRARY))
    road.record("imports-columns")
    road.submit("#tv_importform")
    count = road.page.evaluate("(document.querySelector('#tv_importcount') || {}).textContent")
    road.expect(count == "3", "the import counts %r: %r" % (count, road.text()[:300]))
    road.record("imports-imported")
    click(road, "#tv_importedlib")
    did = location_number(road, "DID")
    rows = rows_listed(road)
    # The list shows each record's name and number as python3 read them.
    road.expect(same_rows(rows, [[str(n), row[0], row[1]] for n, row in enumerate(ROWS, 1)]),
                "the list shows %r" % rows)
    road.record("imports-listed")
    # The record page keeps the cell's line break.
    visit(road, "page=DBRecord&DID=%d&RID=1" % (did or 0))
    road.expect(ROWS[0][2] in road.text(), "record 1's memo: %r" % road.text()[:400])
    return did or 0


def merge_csv(road, did):
    """A file without a header merged by record number, the memo left out."""
    path = csv_file(road, "merge-sales.csv", MERGE)
    visit(road, "page=DBFieldList&DID=%d" % did)
    click(road, "#tv_mergecsv")
    upload(road, path, "imports-merge-upload")
    road.expect(road.page.evaluate("document.querySelector('#tv_rnumber').checked"), "the record number is not chosen")
    # The third field (the memo) is not in the file.
    road.page.evaluate("[...document.querySelectorAll('#tv_mergeform input[name=AID]')][2].checked = false")
    road.record("imports-merge-columns")
    road.submit("#tv_mergeform")
    count = road.page.evaluate("(document.querySelector('#tv_mergecount') || {}).textContent")
    road.expect(count == "2", "the merge counts %r: %r" % (count, road.text()[:300]))
    road.record("imports-merged")
    click(road, "#tv_records")
    rows = rows_listed(road)
    want = [["1", MERGE[0][1], MERGE[0][2]], ["2", ROWS[1][0], ROWS[1][1]], ["3", ROWS[2][0], ROWS[2][1]],
            ["4", MERGE[1][1], MERGE[1][2]]]
    road.expect(same_rows(rows, want), "after the merge the list shows %r" % rows)
    visit(road, "page=DBRecord&DID=%d&RID=1" % did)
    road.expect(ROWS[0][2] in road.text(), "the unchosen memo changed: %r" % road.text()[:400])
    return rows


def download_csv(road, did, rows):
    """The library's records as CSV: python3 reads the list's values back."""
    visit(road, "page=DBView&DID=%d" % did)
    click(road, "#tv_exportcsv")
    road.record("imports-export-form")
    address = road.page.evaluate("""'?' + new URLSearchParams(new FormData(document.querySelector('#tv_exportform')))""")
    data, kind, disposition = fetch(road, address)
    with open(os.path.join(road.out, "export-sales.csv"), "wb") as f:
        f.write(data)
    road.expect(kind.lower().startswith("text/csv") and "shift_jis" in kind.lower(), "the download's type: %r" % kind)
    road.expect(disposition.startswith("attachment") or "filename" in disposition, "the download's name: %r" % disposition)
    read = read_csv(data)
    road.expect(same_rows(read, rows), "python3 reads %r from the download" % read)
    road.expect(read and read[0][3] == ROWS[0][2], "the download's memo: %r" % (read[:1],))


def templates_listed(road):
    return road.page.evaluate("""Object.fromEntries([...document.querySelectorAll('input.tl-name')]
        .map(e => [e.id.replace('tl_name', ''), e.value]))""")


def template_road(road, did):
    """A template made from the library, downloaded, uploaded again and used."""
    visit(road, "page=DBView&DID=%d" % did)
    click(road, "#tv_totemplate")
    road.page.evaluate("document.querySelector('#te_name').value = %s" % json.dumps(TEMPLATE))
    road.record("imports-template-form")
    road.submit("#te_form")
    made = location_number(road, "made")
    road.expect(made is not None and templates_listed(road).get(str(made)) == TEMPLATE,
                "the template was not made: %r" % templates_listed(road))
    road.record("imports-template-made")
    href = road.page.evaluate("(document.querySelector('#tl_download%d') || {}).href" % (made or 0))
    data, _, _ = fetch(road, href or "")
    path = os.path.join(road.out, "template.qel")
    with open(path, "wb") as f:
        f.write(data)
    road.expect(len(data) > 0 and b"<html" not in data[:200].lower(), "the template's download: %r" % data[:120])
    click(road, "#tl_import")
    choose_file(road, "#ti_upload input[name=File]", path)
    road.record("imports-template-upload")
    road.submit("#ti_upload")
    imported = location_number(road, "imported")
    listed = templates_listed(road)
    road.expect(imported is not None and imported != made and listed.get(str(imported)) == TEMPLATE + " - 1",
                "the uploaded template is listed as %r" % listed)
    road.record("imports-template-imported")
    click(road, "#tl_use%d" % (imported or 0))
    road.expect(road.page.evaluate("document.querySelector('#tv_tid').value") == str(imported),
                "the library form does not offer the template")
    road.page.evaluate("document.querySelector('#tv_tname').value = %s" % json.dumps(FROM_TEMPLATE))
    road.record("imports-from-template-form")
    road.submit("#tv_bytemplate")
    added = location_number(road, "added")
    road.expect(added is not None, "no library from the template: %r" % road.text()[:300])
    road.record("imports-from-template")
    visit(road, "page=DBFieldList&DID=%d" % (added or 0))
    names = road.page.evaluate("[...document.querySelectorAll('#tv_fields .tv-fieldname')].map(c => c.textContent)")
    road.expect(names == HEADER, "the template's library has the fields %r" % names)
    visit(road, "page=DBView&DID=%d" % (added or 0))
    road.expect(rows_listed(road) == [], "the template's library holds records: %r" % rows_listed(road))
    road.record("imports-from-template-empty")


def utf8_csv(road):
    """A UTF-8 file with its byte-order mark, as spreadsheets save it, read automatically: the
    column page shows its rows as they will be stored, the library's list shows them as python3
    reads them, and its downloads in UTF-8 and in Shift_JIS, each with a row of names, read back in
    python3 as the same rows; a character without a Shift_JIS form is refused with its place."""
    path = os.path.join(road.out, "utf8-sales.csv")
    with open(path, "wb") as f:
        f.write(csv_bytes([HEADER] + UTF8_ROWS, "utf-8-sig"))
    road.expect(read_csv(open(path, "rb").read(), "utf-8-sig") == [HEADER] + UTF8_ROWS, "python3 reads back its file")
    visit(road, "page=DBIndex")
    click(road, "#tv_importcsv")
    road.expect(road.page.evaluate("document.querySelector('#tv_encoding').value") == "auto",
                "the encoding is not chosen automatically")
    road.page.evaluate("document.querySelector('#tv_fieldname').checked = true")
    upload(road, path, "imports-utf8-upload")
    shown = road.page.evaluate("""[...document.querySelectorAll('#tv_preview tr')]
        .map(r => [...r.cells].map(c => c.textContent))""")
    road.expect(shown == [HEADER] + UTF8_ROWS, "the column page shows %r" % shown)
    road.page.evaluate("""(() => { const f = document.querySelector('#tv_importform');
        f.elements['Name'].value = %s; f.elements['Type1'].value = 'String';
        f.elements['Type2'].value = 'Number'; f.elements['Type3'].value = 'Text'; })()""" % json.dumps(UTF8_LIBRARY))
    road.record("imports-utf8-columns")
    road.submit("#tv_importform")
    click(road, "#tv_importedlib")
    did = location_number(road, "DID") or 0
    rows = rows_listed(road)
    road.expect(same_rows(rows, [[str(n), r[0], r[1]] for n, r in enumerate(UTF8_ROWS, 1)]), "the list shows %r" % rows)
    road.record("imports-utf8-listed")
    want = [[RECORD_NUMBER] + HEADER] + [[str(n)] + r for n, r in enumerate(UTF8_ROWS, 1)]
    for charset, codec in [("utf8", "utf-8-sig"), ("sjis", "cp932")]:
        data = export_utf8_library(road, did, charset, "utf8-export-" + charset)
        road.expect(charset != "utf8" or data.startswith(b"\xef\xbb\xbf"), "the UTF-8 download has no mark")
        read = read_csv(data, codec)
        road.expect(read == want, "python3 reads %r from the %s download" % (read, charset))
    formula_round_trip(road, did, want)
    bad = os.path.join(road.out, "utf8-refused.csv")
    with open(bad, "wb") as f:
        f.write(csv_bytes([["a", "b"], ["\U00020bb7", "c"]], "utf-8-sig"))
    visit(road, "page=DBIndex")
    click(road, "#tv_importcsv")
    upload(road, bad, "imports-utf8-refused-upload")
    road.expect("2 \u884c\u76ee 1 \u5217\u76ee" in road.text() and "U+20BB7" in road.text(),
                "the refusal does not name its place: %r" % road.text()[:400])
    road.record("imports-utf8-refused")


def export_utf8_library(road, did, charset, name):
    """The library's download, with its row of names, in charset ("utf8" or "sjis") through the
    download form: the file the browser saved, which the same address fetched answers alike."""
    visit(road, "page=DBView&DID=%d" % did)
    click(road, "#tv_exportcsv")
    road.page.evaluate("""document.querySelector('#tv_charset').value = %s;
        document.querySelector('#tv_rnumber').checked = true;
        document.querySelector('#tv_fieldname').checked = true""" % json.dumps(charset))
    road.record("imports-" + name)
    data = download_by_form(road, name)
    address = road.page.evaluate("""'?' + new URLSearchParams(new FormData(document.querySelector('#tv_exportform')))""")
    fetched, kind, _ = fetch(road, address)
    road.expect(("utf-8" if charset == "utf8" else "shift_jis") in kind.lower(), "the %s download's type: %r" % (name, kind))
    road.expect(fetched == data, "the %s download saved other bytes than its address answers" % name)
    return data


def formula_round_trip(road, did, want):
    """A record whose texts a spreadsheet would run, added through the record form: the UTF-8
    download writes them with a leading apostrophe (the number stays a number), and that file,
    merged back through the merge page, leaves every record as it was: the list, the record page
    and the next download are the same."""
    visit(road, "page=DBRecordEdit&DID=%d" % did)
    road.page.evaluate("""(() => { const form = document.querySelector('#tv_recordform');
        const inputs = [...form.querySelectorAll('input[type=text]')].filter(e => /^\\d+$/.test(e.name));
        inputs[0].value = %s; inputs[1].value = %s;
        [...form.querySelectorAll('textarea')].filter(e => /^\\d+$/.test(e.name))[0].value = %s; })()"""
                       % tuple(json.dumps(v) for v in FORMULA_ROW))
    road.record("imports-formula-record")
    road.submit("#tv_recordform")
    number = road.page.evaluate("(document.querySelector('#tv_rnumber') || {}).textContent")
    road.expect(number is not None, "the formula record was not saved: %r" % road.text()[:300])
    visit(road, "page=DBView&DID=%d" % did)
    before = rows_listed(road)
    road.expect(len(before) == 3 and before[2][1] == FORMULA_ROW[0], "the list shows %r" % before)
    data = export_utf8_library(road, did, "utf8", "formula-export")
    read = read_csv(data, "utf-8-sig")
    guarded = ["3", "'" + FORMULA_ROW[0], FORMULA_ROW[1], "'" + FORMULA_ROW[2]]
    road.expect(read == want + [guarded], "python3 reads %r from the download with formulas" % read)
    path = os.path.join(road.out, "formula-export.csv")
    with open(path, "wb") as f:
        f.write(data)
    visit(road, "page=DBFieldList&DID=%d" % did)
    click(road, "#tv_mergecsv")
    road.page.evaluate("document.querySelector('#tv_fieldname').checked = true")
    upload(road, path, "imports-formula-merge-upload")
    road.expect(road.page.evaluate("document.querySelector('#tv_rnumber').checked"), "the record number is not chosen")
    road.record("imports-formula-merge-columns")
    road.submit("#tv_mergeform")
    count = road.page.evaluate("(document.querySelector('#tv_mergecount') || {}).textContent")
    road.expect(count == "3", "the merge back counts %r: %r" % (count, road.text()[:300]))
    road.record("imports-formula-merged")
    visit(road, "page=DBView&DID=%d" % did)
    after = rows_listed(road)
    road.expect(after == before, "the merge back changed the list: %r -> %r" % (before, after))
    visit(road, "page=DBRecord&DID=%d&RID=3" % did)
    shown = road.text()
    road.expect(FORMULA_ROW[0] in shown and FORMULA_ROW[2] in shown and "'" + FORMULA_ROW[0] not in shown
                and "'" + FORMULA_ROW[2] not in shown, "record 3 after the merge back: %r" % shown[:400])
    road.record("imports-formula-record-kept")
    again = export_utf8_library(road, did, "utf8", "formula-export-again")
    road.expect(again == data, "the download after the merge back differs: %r" % read_csv(again, "utf-8-sig"))


def stopped_merge(road, owner, other, program_dir):
    """A merge killed after its first commit (over HTTP), continued in the browser from its words."""
    from commit_cut_http import Program
    from field_pages_http import Visitor, create_library
    from import_between_batches_http import exported, merge_form, merge_meeting_a_reader
    rows = ["\u7d9a\u304d-%04d" % n for n in range(1200)]  # "続き-NNNN"
    visitor, reader = Visitor(road.base), Visitor(road.base)
    visitor.login(*owner)
    reader.login(*other)
    did = create_library(visitor, "stopped", [("item", "String")])
    form = merge_form(visitor, did, rows, "stopped.csv")
    # The next request takes the cut: the merge's post.
    Program(program_dir).cut_next_at("let-others-in 1")
    merge_meeting_a_reader(visitor, reader, program_dir, form, did, "batch-end 1")
    road.expect(len(exported(visitor, did, "the stopped merge")) == 1000, "the merge was not stopped after its first batch")
    path = csv_file(road, "stopped.csv", [[r] for r in rows])
    visit(road, "page=DBView&DID=%d" % did)
    road.record("imports-stopped-words")
    click(road, "#tv_mergerest%d-1" % did)
    notice = road.page.evaluate("(document.querySelector('#tv_runcontinue') || {}).textContent") or ""
    road.expect("stopped.csv" in notice and "1000" in notice, "the link's page does not name the run: %r" % notice)
    upload(road, path, "imports-stopped-continue")
    road.page.evaluate("document.querySelector('#tv_mergeform input[name=RNumber]').checked = false")
    road.record("imports-stopped-columns")
    road.submit("#tv_mergeform")
    count = road.page.evaluate("(document.querySelector('#tv_mergecount') || {}).textContent")
    road.expect(count == "200", "the continuation counts %r: %r" % (count, road.text()[:300]))
    road.record("imports-stopped-continued")
    road.expect(sorted(exported(visitor, did, "the continued merge")) == rows, "the rows are not there once each")
    visit(road, "page=DBView&DID=%d" % did)
    road.expect(not road.page.evaluate("!!document.querySelector('[id^=tv_mergestopped]')"),
                "the words stayed after the continuation")


def walk_imports(road, owner, other, program_dir=None):
    road.linted = set()
    did = import_csv(road)
    rows = merge_csv(road, did)
    download_csv(road, did, rows)
    template_road(road, did)
    utf8_csv(road)
    if program_dir:
        stopped_merge(road, owner, other, program_dir)


def main():
    # The road's driver imports this stage, so its driver is taken only when the stage runs alone.
    from ui_road_browser import drive_alone
    program_dir = sys.argv[7] if len(sys.argv) > 7 else None
    return drive_alone("ui-road-imports-", lambda road, owner, other: walk_imports(road, owner, other, program_dir))


if __name__ == "__main__":
    sys.exit(main())
