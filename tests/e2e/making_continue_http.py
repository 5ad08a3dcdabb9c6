"""Libraries made from CSV files, through lighttpd, with the test build of `db`.

FLOW "continue": a library made from a file of 20,000 rows (a first line of names, read as
UTF-8), its making killed after a committed batch, is continued once from its words' link with
the pages' defaults (the continuation's upload form starts as the making read its file, and its
column form without record numbers), and once from the ordinary merge page's 「続きを取り込む」:
each ends with the success page and the count of the rest, every row of the file is in the
library once, and no words of the making are left on the library list or the record list, nor a
stopped run on the merge page; the file with rows appended, or another user, is refused with
nothing stored and the words kept, and the form sent twice at once takes the rest once. Then a
command-line import killed after a committed batch and run again prints that it continued the
stopped run and the records it took.

FLOW "sessions": libraries made from files of 5,000 rows while two other sessions of the same
user read the top page and add records to another library: every making answers the success
page with its count, and its library is listed without words.

    making_continue_http.py BASE_URL PROGRAM_DIR FLOW

PROGRAM_DIR holds the control files of the test build (written and removed here) and the files
the command line reads. The installation is empty: its first visit and the users hanako (hana-pw)
and jiro (jiro-pw, who may read hanako's libraries and not merge into them) are made through the
pages. Prints "ok", or what failed, and exits 0 or 1.
"""
import collections
import os
import re
import subprocess
import sys
import threading

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from commit_cut_http import Program, answered  # noqa: E402
from field_pages_http import (Visitor, add_record, code_of, create_library, expect, failures, form_fields,  # noqa: E402
                              install, number_in)
from import_between_batches_http import exported  # noqa: E402
from import_cuts_http import libraries  # noqa: E402
from import_pages_http import csv_bytes, key_of, upload  # noqa: E402

ROWS = 20000
NOT_RUNS_FILE = "13757"
SESSION_ROWS = 5000
BATCH = 1000
HEADER = ["品名"]


def rows_of(tag, count):
    return [["%s-%05d" % (tag, n)] for n in range(count)]


def file_of(rows):
    return csv_bytes([HEADER] + rows, "utf-8")


def making_form(owner, name, data, extra):
    """The new library's form for the uploaded file, its one column a String field "item"."""
    answer = upload(owner, "DBImportCSV", extra, name + ".csv", data)
    expect(key_of(answer) is not None, "%s: the upload was refused: %r" % (name, code_of(answer)))
    columns = owner.get(answer["location"].split("?", 1)[1])["text"]
    form = dict(form_fields(columns, "tv_importform"))
    form.update({"Name": name, "Type1": "String", "Name1": "item"})
    return form


def made(owner, answer, name, count):
    """The success page a making answered: its library's number, or None."""
    did = number_in(answer.get("location") or "", "Added")
    expect(answered(answer) and did is not None, "%s: the making answered %r" % (name, code_of(answer) or answer.get("location")))
    if did is None:
        return None
    page = owner.get(answer["location"].split("?", 1)[1])["text"]
    shown = re.search(r'id="tv_importcount">(\d+)<', page)
    expect(shown is not None and int(shown.group(1)) == count,
           "%s: the success page says %r records, not %d" % (name, shown and shown.group(1), count))
    return did


def making_words(owner, did):
    """(records the top page says the making took, the query of its link), or None."""
    found = re.search(r'id="tv_unfinished%d">[^<]*?読み込まれたのは (\d+) 件です。.*?'
                      r'<a id="tv_importrest%d" href="[^"?]*\?([^"]*)">' % (did, did),
                      owner.get("page=DBIndex")["text"], re.S)
    return (int(found.group(1)), found.group(2).replace("&amp;", "&")) if found else None


def merged(owner, answer, label, count):
    """The merge's success page says count."""
    expect(answered(answer) and "done=1" in (answer.get("location") or ""),
           "%s: the continuation answered %r" % (label, code_of(answer) or answer.get("location")))
    if not answered(answer):
        return
    page = owner.get(answer["location"].split("?", 1)[1])["text"]
    shown = re.search(r'id="tv_mergecount">(\d+)<', page)
    expect(shown is not None and int(shown.group(1)) == count,
           "%s: the success page says %r records, not %d" % (label, shown and shown.group(1), count))


def killed_making(owner, program, name, rows):
    """A library made from rows, killed after a committed batch after its listing: (its number,
    the records it took, the query of its words' link)."""
    form = making_form(owner, name, file_of(rows), [("FieldName", "1"), ("Encoding", "utf8")])
    # The first batch commits and lists the library; the next commit comes ten batches later.
    program.cut_next_at("let-others-in 2")
    answer = owner.post(form)
    expect(program.taken() and not answered(answer), "%s: it ran on: %r" % (name, answer.get("location")))
    if not program.taken():
        os.remove(os.path.join(program.root, "commit-cut"))
    did = {n: d for d, n in libraries(owner).items()}.get(name)
    expect(did is not None, "%s: the killed making is not listed" % name)
    words = making_words(owner, did) if did else None
    expect(words is not None and 0 < words[0] < len(rows) and words[0] % BATCH == 0,
           "%s: the top page says %r of the making" % (name, words))
    return did, words


def each_row_once(owner, did, rows, label):
    values = collections.Counter(exported(owner, did, label))
    wrong = [r[0] for r in rows if values[r[0]] != 1]
    expect(not wrong and sum(values.values()) == len(rows),
           "%s: %d rows not there once (the first %r), %d records in all" % (label, len(wrong), wrong[:1],
                                                                            sum(values.values())))


def no_words(owner, did, rows, label):
    expect(making_words(owner, did) is None and 'id="tv_unfinished%d"' % did not in owner.get("page=DBIndex")["text"],
           "%s: the top page still says the making stopped" % label)
    expect('id="tv_unfinished%d"' % did not in owner.get("page=DBView&DID=%d" % did)["text"],
           "%s: the record list still says the making stopped" % label)
    # The file merged again is an ordinary merge: no stopped run of it is left to warn of.
    answer = upload(owner, "DBMergeCSV", [("DID", did), ("FieldName", "1"), ("Encoding", "utf8")], "again.csv",
                    file_of(rows))
    page = owner.get(answer["location"].split("?", 1)[1])["text"] if key_of(answer) else ""
    expect('id="tv_merge"' in page and 'id="tv_stoppedfile"' not in page,
           "%s: the merge page still finds a stopped run of the file" % label)


def continued_by_another(other, did, link, rows, words, before, label):
    """Another user, who may read the library but not merge into it, sends the continuation:
    refused, nothing stored, the words kept."""
    chooser = other.get(link)["text"]
    extra = [(n, v) for n, v in form_fields(chooser, "tv_uploadform") if n not in ("page", "CSRFTicket", "File")]
    answer = upload(other, "DBMergeCSV", extra or [("DID", did), ("Run", link.rsplit("=", 1)[1])], "made-link.csv",
                    file_of(rows))
    if key_of(answer):
        answer = other.post(form_fields(other.get(answer["location"].split("?", 1)[1])["text"], "tv_mergeform"))
    expect(not answered(answer), "%s by another user: it was taken" % label)
    expect(collections.Counter(exported(before[0], did, label)) == before[1] and making_words(before[0], did) == words,
           "%s by another user: the records or the words changed" % label)


def continued_from_link(owner, other, program):
    rows = rows_of("link", ROWS)
    did, words = killed_making(owner, program, "made-link", rows)
    if not words:
        return
    taken, link = words
    label = "continued from the link"
    # The upload form starts as the making read its file.
    chooser = owner.get(link)["text"]
    upload_form = [(n, v) for n, v in form_fields(chooser, "tv_uploadform") if n not in ("page", "CSRFTicket", "File")]
    expect(("FieldName", "1") in upload_form and ("Encoding", "utf8") in upload_form,
           "%s: the upload form does not start as the making read its file: %r" % (label, upload_form))
    # The file with rows appended is another file: refused, nothing stored, the words kept.
    before = collections.Counter(exported(owner, did, label))
    answer = upload(owner, "DBMergeCSV", upload_form, "made-link.csv", file_of(rows + rows_of("more", 10)))
    refused = owner.post(form_fields(owner.get(answer["location"].split("?", 1)[1])["text"], "tv_mergeform")) \
        if key_of(answer) else {}
    expect(code_of(refused) == NOT_RUNS_FILE, "%s with rows appended: %r" % (label, code_of(refused)))
    expect(collections.Counter(exported(owner, did, label)) == before and making_words(owner, did) == words,
           "%s with rows appended: the records or the words changed" % label)
    continued_by_another(other, did, link, rows, words, (owner, before), label)
    answer = upload(owner, "DBMergeCSV", upload_form, "made-link.csv", file_of(rows))
    expect(key_of(answer) is not None, "%s: the upload was refused: %r" % (label, code_of(answer)))
    columns = owner.get(answer["location"].split("?", 1)[1])["text"]
    form = form_fields(columns, "tv_mergeform")
    # A making's file has no record numbers: the column form starts without them.
    expect("RNumber" not in [n for n, _ in form], "%s: the column form starts with record numbers" % label)
    merged(owner, owner.post(form), label, ROWS - taken)
    each_row_once(owner, did, rows, label)
    no_words(owner, did, rows, label)


def continued_from_button(owner, program):
    rows = rows_of("button", ROWS)
    did, words = killed_making(owner, program, "made-button", rows)
    if not words:
        return
    taken = words[0]
    label = "continued with the merge page's button"
    answer = upload(owner, "DBMergeCSV", [("DID", did), ("FieldName", "1"), ("Encoding", "utf8")],
                    "made-button.csv", file_of(rows))
    expect(key_of(answer) is not None, "%s: the upload was refused: %r" % (label, code_of(answer)))
    columns = owner.get(answer["location"].split("?", 1)[1])["text"]
    expect('id="tv_stoppedfile"' in columns, "%s: the merge page does not find the stopped making" % label)
    form = form_fields(columns, "tv_mergeform") + [("Continue", "続きを取り込む")]
    expect("RNumber" not in [n for n, _ in form], "%s: the column form starts with record numbers" % label)
    # Sent twice at once (a double click, two tabs): one takes the rest, the other is refused
    # (its file gone with the run, or the run ended), and no row comes twice.
    answers = [None, None]

    def send(n):
        answers[n] = owner.post(form)

    senders = [threading.Thread(target=send, args=(n,)) for n in range(2)]
    for sender in senders:
        sender.start()
    for sender in senders:
        sender.join()
    done = [a for a in answers if answered(a)]
    expect(len(done) == 1, "%s twice at once: %r" % (label, [code_of(a) or a.get("location") for a in answers]))
    if done:
        merged(owner, done[0], label, ROWS - taken)
    # Sent again afterwards: the run has ended.
    again = owner.post(form)
    expect(not answered(again) and code_of(again), "%s sent again: %r" % (label, again.get("location")))
    each_row_once(owner, did, rows, label)
    no_words(owner, did, rows, label)


def command_line_continued(owner, program, root):
    """An import from the command line killed after its tenth batch's commit, run again."""
    did = create_library(owner, "command-line", [("item", "String")])
    rows = [[str(n + 1), "", "", "", "", "cl-%05d" % n] for n in range(12 * BATCH)]
    path = os.path.join(root, "continued.csv")
    with open(path, "wb") as f:
        f.write(csv_bytes(rows))
    env = {k: v for k, v in os.environ.items() if k != "REQUEST_METHOD"}

    def run():
        done = subprocess.run([os.path.join(root, "db"), "-csv", "-i", path, "-l", str(did)], cwd=root, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=600)
        return done.returncode, done.stdout

    # Nobody waits for the library: its batches commit ten at a time.
    program.cut_next_at("let-others-in 1")
    status, _ = run()
    expect(program.taken() and status != 0, "the command line ran on: %d" % status)
    if not program.taken():
        os.remove(os.path.join(root, "commit-cut"))
    status, out = run()
    expect((status, out) == (0, b"Continued (records:%d)\nImported (records:%d)\n" % (10 * BATCH, 2 * BATCH)),
           "the command line's continuation: %d %r" % (status, out))
    values = collections.Counter(exported(owner, did, "the command line's continuation"))
    expect(all(values[r[-1]] == 1 for r in rows) and sum(values.values()) == len(rows),
           "the command line's continuation: %d records, not each row once" % sum(values.values()))
    os.remove(path)


def others_meanwhile(base, did, stop, seen):
    """Two more sessions of the same user: one reads the top page, one adds records to did."""
    reader, adder = Visitor(base), Visitor(base)
    reader.login("hanako", "hana-pw")
    adder.login("hanako", "hana-pw")
    fid = re.search(r'<td class="tv-fid">(\d+)</td>', adder.get("page=DBFieldList&DID=%d" % did)["text"]).group(1)

    def read():
        while not stop.is_set():
            seen["read"] += 1 if reader.get("page=DBIndex")["status"] == 200 else 0

    def add():
        n = 0
        while not stop.is_set():
            n += 1
            rid, _ = add_record(adder, did, {fid: "meanwhile %d" % n})
            seen["added"] += 1 if rid else 0

    return [threading.Thread(target=read), threading.Thread(target=add)]


def made_beside_sessions(base, owner):
    side = create_library(owner, "side", [("note", "String")])
    stop, seen = threading.Event(), collections.Counter()
    threads = others_meanwhile(base, side, stop, seen)
    for thread in threads:
        thread.start()
    try:
        for serial in range(3):
            name = "beside-%d" % serial
            rows = rows_of(name, SESSION_ROWS)
            did = made(owner, owner.post(making_form(owner, name, csv_bytes(rows), [])), name, SESSION_ROWS)
            if did is not None:
                expect(making_words(owner, did) is None, "%s: the top page says the making stopped" % name)
    finally:
        stop.set()
        for thread in threads:
            thread.join()
    expect(seen["read"] > 0 and seen["added"] > 0, "the other sessions did nothing meanwhile: %r" % dict(seen))


def main():
    base, root, flow = sys.argv[1:4]
    install(base, [("hanako", "hana-pw"), ("jiro", "jiro-pw")])
    owner = Visitor(base)
    owner.login("hanako", "hana-pw")
    if flow == "continue":
        program = Program(root)
        other = Visitor(base)
        other.login("jiro", "jiro-pw")
        continued_from_link(owner, other, program)
        continued_from_button(owner, program)
        command_line_continued(owner, program, root)
    else:
        made_beside_sessions(base, owner)
    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
