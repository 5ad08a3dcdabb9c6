"""A library's operation log over HTTP, from an empty program directory: its manager switches
kinds on the log page, adds, edits and deletes records, and downloads the log by date; the
download holds one line per operation done while its kind was on, with the documented operation
texts, and is byte for byte the day file (also over three days of which only the middle one has a
file, and over three hundred years). Dates in the wrong order are refused with 10401 before any
byte of a download; a user who may only read the library is refused; once a database
administrator locks the switches, a manager who is none is refused with 13690 and changes nothing.

    library_log_http.py BASE_URL PROGRAM_DIR

Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import datetime
import os
import re
import subprocess
import sys
import urllib.error
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint  # noqa: E402
from field_pages_http import (Visitor, add_record, code_of, create_library, expect, failures,  # noqa: E402
                              form_fields, install, number_in)

KINDS = ["RecordList", "RecordView", "Totaling", "AddRecord", "EditRecord", "DeleteRecord", "Replace", "ReLookup",
         "FileIO", "MailRecord", "RecordCopy", "AddRecordComment", "DeleteRecordComment"]


def switch(visitor, did, on):
    """The log page's form with the kinds on ticked, the other managers still let in."""
    form = {"page": "DBLibraryLog", "CSRFTicket": visitor.ticket(), "rw": "di", "DID": did, "LibraryAdmin": "1"}
    form.update({kind: "1" for kind in on})
    return visitor.post(form)


def download_query(did, first, last):
    """The query string of the download of the days first to last (dates)."""
    return "page=DBLibraryLogDownload&ct=1&DID=%d&FromYear=%d&FromMonth=%d&FromDay=%d&ToYear=%d&ToMonth=%d&ToDay=%d" % (
        did, first.year, first.month, first.day, last.year, last.month, last.day)


def download(visitor, did, first, last):
    """(status, headers, bytes) of the download of the days first to last (dates)."""
    try:
        response = visitor.opener.open(visitor.base + "?" + download_query(did, first, last))
    except urllib.error.HTTPError as error:
        response = error
    return response.status, response.headers, response.read()


def main():
    base, program = sys.argv[1:3]
    admin = install(base, [("hanako", "hana-pw"), ("jiro", "jiro-pw"), ("saburo", "sabu-pw")])
    owner, reader, manager = Visitor(base), Visitor(base), Visitor(base)
    owner.login("hanako", "hana-pw")
    reader.login("jiro", "jiro-pw")
    manager.login("saburo", "sabu-pw")
    did = create_library(owner, "log", [("title", "String")])

    settings = owner.get("page=DBLibrarySettings&DID=%d" % did)["text"]
    expect('id="ls_log"' in settings, "the settings page has no link to the log page")
    page = lint(owner.get("page=DBLibraryLog&DID=%d" % did)["text"], "log page")
    expect('id="ll_form"' in page and 'id="ll_download"' in page, "the log page shows no forms")
    expect(not re.search(r'id="ll_(?!LibraryAdmin)\w+"[^>]* checked', page), "a new library's log has a kind switched on")
    # The download form starts at today (read on both sides of the page, for a page shown at midnight).
    days = {datetime.date.today()}
    page = owner.get("page=DBLibraryLog&DID=%d" % did)["text"]
    days.add(datetime.date.today())
    shown = dict(form_fields(page, "ll_download"))
    expect(any([shown.get(k) for k in ("FromYear", "FromMonth", "FromDay", "ToYear", "ToMonth", "ToDay")] ==
               [str(d.year), str(d.month), str(d.day)] * 2 for d in days), "the download form's dates: %r" % shown)

    # Nothing is logged before the settings are saved.
    rid0, _ = add_record(owner, did, {})
    answer = switch(owner, did, ["AddRecord", "EditRecord", "DeleteRecord"])
    expect("saved=1" in answer["location"], "switches not saved: %r" % (code_of(answer) or answer["text"][:300]))
    page = owner.get("page=DBLibraryLog&DID=%d" % did)["text"]
    shown = sorted(re.findall(r'id="ll_(\w+)" name="\w+" value="1" checked', page))
    expect(shown == ["AddRecord", "DeleteRecord", "EditRecord", "LibraryAdmin"], "switches shown: %r" % shown)

    fields = form_fields(owner.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
    fid = next((name for name, _ in fields if name.isdigit()), None)
    rid, answer = add_record(owner, did, {fid: 'a "quoted", text'} if fid else {})
    expect(rid is not None, "record not added: %r" % code_of(answer))
    opened = owner.open(form_fields(owner.get("page=DBRecordEdit&DID=%d&RID=%d" % (did, rid))["text"], "tv_openform"))
    form = form_fields(opened["text"], "tv_recordform")
    answer = owner.post([[name, "changed" if name == fid else value] for name, value in form])
    expect("RID=%d" % rid in answer["location"], "record not changed: %r %r" % (answer["location"], code_of(answer) or answer["text"][:300]))
    form = form_fields(owner.get("page=DBRecordDelete&DID=%d&RID=%d" % (did, rid))["text"], "tv_deleteform")
    answer = owner.post(form)
    expect("deleted=1" in answer["location"], "record not deleted: %r" % (code_of(answer) or answer["text"][:300]))
    # Kinds switched off write nothing.
    switch(owner, did, [])
    add_record(owner, did, {})

    today = datetime.date.today()
    status, headers, body = download(owner, did, today, today)
    expect(status == 200 and "csv" in headers.get("Content-Type", ""), "download: %d %s %r" % (status, headers, body[:400]))
    path = os.path.join(program, "tva/file/DB/logs/%d/log%04d%02d%02d.csv" % (did, today.year, today.month, today.day))
    with open(path, "rb") as f:
        day_file = f.read()
    expect(body == day_file, "the download is not the day file")
    lines = body.decode("cp932").split("\r\n")
    expect(lines[-1] == "", "the download does not end in CR LF")
    head = r'"%s","\d\d:\d\d:\d\d","127\.0\.0\.1","hanako","hanako",' % today.strftime("%Y/%m/%d")
    expected = [head + '"ライブラリログ設定",""',
                head + '"レコード登録","レコードID=%d"' % rid,
                head + '"レコード編集","レコードID=%d"' % rid,
                head + '"レコード削除","レコードID=%d"' % rid,
                head + '"ライブラリログ設定",""']
    expect(len(lines) - 1 == len(expected) and all(re.fullmatch(e, l) for e, l in zip(expected, lines)),
           "the log's lines: %r" % lines)
    del rid0

    # Fetched by curl with hanako's cookies, compared with cat of the day files: three days of
    # which only the middle one has a file, and three hundred years.
    jar = next(h.cookiejar for h in owner.opener.handlers if isinstance(h, urllib.request.HTTPCookieProcessor))
    cookie = "; ".join("%s=%s" % (c.name, c.value) for c in jar)
    cat = subprocess.run(["cat", path], capture_output=True, check=True).stdout
    for first, last in ((today - datetime.timedelta(days=1), today + datetime.timedelta(days=1)),
                        (datetime.date(1900, 1, 1), datetime.date(2199, 12, 31))):
        got = subprocess.run(["curl", "-sf", "--max-time", "60", "-H", "Cookie: " + cookie,
                              owner.base + "?" + download_query(did, first, last)], capture_output=True)
        expect(got.returncode == 0 and got.stdout == cat, "curl's download of %s to %s differs from cat of the day file"
               % (first, last))
    status, headers, got = download(owner, did, today + datetime.timedelta(days=1), today)
    text = got.decode("cp932", "replace")
    expect(headers.get("X-Torvik-Error", "") == "10401" or "10401" in text, "dates in the wrong order: %d %r" % (status, text[:200]))
    expect(day_file.decode("cp932") not in text and "Content-Disposition" not in str(headers) and "<html" in text.lower(),
           "a refused download sent part of the log: %r %r" % (headers, text[:200]))

    # A reader may neither download nor switch.
    status, _, got = download(reader, did, today, today)
    expect(b"13776" in got or status != 200, "the reader downloaded the log")
    answer = switch(reader, did, KINDS)
    expect(code_of(answer) == "13776", "the reader's switches: %r" % code_of(answer))
    with open(path, "rb") as f:
        expect(f.read() == day_file, "a refused visitor changed the log")

    # hanako alone administers the libraries and locks the switches; saburo, a manager of the
    # library but no database administrator, is refused and changes nothing, not even the log.
    users = dict((account, uid) for uid, account in re.findall(
        r'<td class="tv-uid">(\d+)</td><td class="tv-username">[^<]*</td><td class="tv-account">([^<]*)</td>',
        admin.get("page=DBAdminUsers")["text"]))
    answer = owner.post({"page": "DBLibraryManagers", "CSRFTicket": owner.ticket(), "rw": "db", "DID": did,
                         users.get("hanako", ""): "15", users.get("saburo", ""): "15"})
    expect("saved=1" in answer["location"], "saburo not made a manager: %r" % code_of(answer))
    answer = admin.post({"page": "DBAdminSettings", "CSRFTicket": admin.ticket(), "op": "admins",
                         users.get("hanako", ""): "1"})
    expect("saved=" in answer["location"], "the database administrators not set: %r" % code_of(answer))
    form = {"page": "DBLibraryLog", "CSRFTicket": owner.ticket(), "rw": "di", "DID": did, "LibraryAdmin": "0",
            "RecordList": "1"}
    answer = owner.post(form)
    expect("saved=1" in answer["location"], "the administrator's lock: %r" % (code_of(answer) or answer["text"][:300]))
    page = owner.get("page=DBLibraryLog&DID=%d" % did)["text"]
    locked = sorted(re.findall(r'id="ll_(\w+)" name="\w+" value="1" checked', page))
    expect(locked == ["RecordList"], "switches after the lock: %r" % locked)
    with open(path, "rb") as f:
        day_file = f.read()
    answer = switch(manager, did, KINDS)
    expect(code_of(answer) == "13690", "the manager's switches on a locked log: %r" % code_of(answer))
    page = owner.get("page=DBLibraryLog&DID=%d" % did)["text"]
    expect(sorted(re.findall(r'id="ll_(\w+)" name="\w+" value="1" checked', page)) == locked,
           "a refused manager changed the switches")
    with open(path, "rb") as f:
        expect(f.read() == day_file, "a refused manager wrote into the log")

    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
