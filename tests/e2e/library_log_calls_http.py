"""Every operation that logs writes its line, through the pages and the command line, from an
empty program directory: with every kind switched on, a manager lists, searches, opens, totals,
exports, comments, copies, imports and deletes records of a library; the feed is read without a
login; the administrator downloads the library's store file; the command line exports and
imports. The log downloaded afterwards holds exactly one line per operation, in order, with its
operation text and details; the copy's second line is in the destination library's log only.

    library_log_calls_http.py BASE_URL PROGRAM_DIR

Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import datetime
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from command_line_http import csv_file, run_db  # noqa: E402
from feed_pages_http import feed_address, feed_form, fetch  # noqa: E402
from field_pages_http import (Visitor, add_record, code_of, create_library, expect, failures, field_rows,  # noqa: E402
                              form_fields, install, number_in)
from import_pages_http import csv_bytes, key_of, upload  # noqa: E402
from library_log_http import KINDS, download, switch  # noqa: E402


def fids_of(visitor, did):
    return {name: fid for fid, _, name, _ in field_rows(visitor.get("page=DBFieldList&DID=%d" % did)["text"])}


def done(answer, what, name):
    number = number_in(answer["location"], name)
    if number is None:
        raise SystemExit("%s: refused %r: %r" % (what, code_of(answer), answer["text"][:300]))
    return number


def log_lines(visitor, did):
    """The library's log of today as downloaded, one text per line without its CR LF."""
    today = datetime.date.today()
    status, _, body = download(visitor, did, today, today)
    expect(status == 200, "the log download answered %d" % status)
    expect(body.endswith(b"\r\n") or body == b"", "the log does not end in CR LF")
    return body.decode("cp932").split("\r\n")[:-1]


def compare(lines, expected, what):
    """lines against [(address, account, operation, details)]: the date and time are today's and the
    account's name is the account itself."""
    today = datetime.date.today().strftime("%Y/%m/%d")
    wanted = ['"%s","[0-9][0-9]:[0-9][0-9]:[0-9][0-9]","%s","%s","%s","%s","%s"' %
              (today, address, account, account, re.escape(operation), re.escape(details))
              for address, account, operation, details in expected]
    expect(len(lines) == len(wanted) and all(re.fullmatch(w, l) for w, l in zip(wanted, lines)),
           "%s:\n%s\nnot\n%s" % (what, "\n".join(lines), "\n".join(wanted)))


def main():
    base, program = sys.argv[1:3]
    admin = install(base, [("hanako", "hana-pw")])
    owner = Visitor(base)
    owner.login("hanako", "hana-pw")

    # Set up before the log is on: the libraries, a view, a totaling, a copy definition, a feed,
    # comments switched on.
    src = create_library(owner, "orders", [("title", "String"), ("num", "Number")])
    dst = create_library(owner, "archive", [("title", "String")])
    s, d = fids_of(owner, src), fids_of(owner, dst)
    view = owner.post({"page": "DBViewEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": src, "op": "add",
                       "Name": "A"})
    vid = done(view, "the view", "VID")
    form = form_fields(owner.get("page=DBTotalingEdit&DID=%d&Type=Total" % src)["text"], "tv_totalingform")
    typed = {"Name": "T", "FID": s["num"], "SubFID1": s["title"]}
    tid = done(owner.post([[n, typed.get(n, v)] for n, v in form]), "the totaling", "saved")
    form = form_fields(owner.get("page=DBRecordCopyEdit&DID=%d&DestDID=%d" % (src, dst))["text"], "re_copyform")
    row = next((n[len("SrcFID"):] for n, v in form if n.startswith("SrcFID") and v == str(s["title"])), "")
    rcid = done(owner.post([[n, "C" if n == "Name" else (str(d["title"]) if n == "DestFID" + row else v)] for n, v in form]),
                "the copy definition", "saved")
    fdid = done(feed_form(owner, src, 0, {"Name": "F", "ItemTitleFID": s["title"], "ItemMTimeFID": "c"}), "the feed", "FDID")
    feed = feed_address(owner, src, fdid)
    comments = owner.post({"page": "DBCommentSettings", "CSRFTicket": owner.ticket(), "rw": "in", "DID": src, "op": "valid"})
    expect("saved=1" in comments["location"], "comments not switched on: %r" % code_of(comments))

    switch(owner, src, KINDS)
    switch(owner, dst, ["RecordCopy"])
    rid, answer = add_record(owner, src, {s["title"]: "abc", s["num"]: "3"})
    if rid is None:
        raise SystemExit("record not added: %r" % code_of(answer))
    owner.get("page=DBView&DID=%d&VID=%d" % (src, vid))
    owner.get("page=DBSearchResult&DID=%d&Text=abc" % src)
    owner.get("page=DBRecord&DID=%d&RID=%d" % (src, rid))
    owner.get("page=DBTotaling&DID=%d&TID=%d&Text=abc" % (src, tid))
    owner.get("page=DBExportCSV&DID=%d&ct=1&Step=file&RNumber=1" % src)
    answer = owner.post({"page": "DBRecord", "CSRFTicket": owner.ticket(), "rw": "in", "DID": src, "RID": rid,
                         "cmOp": "add", "NewComment": "note"})
    expect("commented=1" in answer["location"], "comment not added: %r" % code_of(answer))
    # The comment's object id from the record's page (which logs its view); its number from the log.
    shown = owner.get("page=DBRecord&DID=%d&RID=%d" % (src, rid))["text"]
    found = re.search(r'id="cm_text(\d+)"', shown)
    added = re.search(r",\"\w+=%d,[^=]+=(\d+)\"$" % rid, log_lines(owner, src)[-2])
    rcomment = int(added.group(1)) if added else 0
    answer = owner.post({"page": "DBRecord", "CSRFTicket": owner.ticket(), "rw": "in", "DID": src, "RID": rid,
                         "RCID": found.group(1) if found else "", "cmOp": "delete"})
    expect("uncommented=1" in answer["location"], "comment not deleted: %r" % code_of(answer))
    shown = owner.get("page=DBRecordCopyRun&DID=%d&RCID=%d" % (src, rcid))["text"]
    answer = owner.post([[n, "text" if n == "Sel" else ("abc" if n == "Text" else v)]
                         for n, v in form_fields(shown, "rr_runform")])
    expect('id="rr_done"' in answer["text"], "the copy did not finish: %r" % (code_of(answer) or answer["text"][-300:]))
    status, _, _ = fetch(feed)
    expect(status == 200, "the feed answered %d" % status)
    answer = upload(owner, "DBMergeCSV", [("DID", src)], "merge.csv", csv_bytes([["", "imported", "5"]]))
    expect(key_of(answer) is not None, "the merge upload: %r" % code_of(answer))
    if key_of(answer):
        chooser = owner.get(answer["location"].split("?", 1)[1])["text"]
        merged = owner.post(form_fields(chooser, "tv_mergeform"))
        expect(merged["location"] and not code_of(merged), "the merge: %r" % code_of(merged))
    admin.get("page=DBFileQel&dl=%d&ct=1" % src)
    status, _ = run_db(program, ["-csv", "-l", str(src)])
    expect(status == 0, "the command-line export failed: %d" % status)
    path = os.path.join(program, "tva", "tmp", "log-import.csv")
    with open(path, "wb") as f:
        # The five leading columns (number, times, creator, modifier), then title and num.
        f.write(csv_file([["", "", "", "", "", "line", ""]]))
    status, _ = run_db(program, ["-csv", "-i", path, "-l", str(src)])
    expect(status == 0, "the command-line import failed: %d" % status)
    shown = owner.get("page=DBRecordDeleteAll&DID=%d&Text=abc" % src)["text"]
    answer = owner.post(form_fields(shown, "tv_deleteform"))
    expect(not code_of(answer), "delete-all: %r" % code_of(answer))

    ip, me = r"127\.0\.0\.1", "hanako"
    compare(log_lines(owner, src), [
        (ip, me, "ライブラリログ設定", ""),
        (ip, me, "レコード登録", "レコードID=%d" % rid),
        (ip, me, "レコード一覧", "ビュー=A,ソート=レコード番号/降順"),
        (ip, me, "レコード一覧", "簡易検索=abc"),
        (ip, me, "レコード閲覧", "レコードID=%d" % rid),
        (ip, me, "集計", "集計=T,簡易検索=abc"),
        (ip, me, "CSV書き出し", ""),
        (ip, me, "レコードコメント書き込み", "レコードID=%d,コメント番号=%d" % (rid, rcomment)),
        (ip, me, "レコード閲覧", "レコードID=%d" % rid),
        (ip, me, "レコードコメント削除", "レコードID=%d,コメント番号=%d" % (rid, rcomment)),
        (ip, me, "レコードコピー(実行)", "レコードコピー=C,簡易検索=abc"),
        (ip, "", "RSS書き出し", "RSS=F"),
        (ip, me, "CSV読み込み", "レコード数=1"),
        (ip, "", "Qel書き出し", ""),
        ("", "", "コマンドラインCSV書き出し", ""),
        ("", "", "コマンドラインCSV読み込み", "レコード数=1"),
        (ip, me, "レコード一括削除", "簡易検索=abc,レコード数=1"),
    ], "the library's log")
    compare(log_lines(owner, dst), [
        (ip, me, "ライブラリログ設定", ""),
        (ip, me, "レコードコピー(追加)", "コピー元ライブラリ=orders,レコードコピー=C,レコード数=1"),
    ], "the destination's log")

    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
