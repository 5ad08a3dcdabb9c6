"""Stopped CSV merges continued, through lighttpd, with the test build of `db`. Into one library a
file without record numbers, into another one whose every other row has a number (read in two
passes: the numbered rows, then the others), each merged in a table of runs that the build kills:
after the first batch's commit, in the middle, before the commit of the last batch (the batches
after the last commit are lost) and after it (the run ended: all rows in, nothing said). A reader
waiting for the library's record list makes the merge commit where the table says.

Then each stopped run, its words on the record list: the page its link opens names the run; the
run continued there with another file, or with its own file whose first row was changed, is
refused with words, nothing stored and the words kept; the ordinary merge of the run's own file
says so before anything is stored and a post that chose neither way is refused; continued with
its own file (one run through the ordinary merge's "continue" button, the others through the
link), every row of every file is in the library exactly once, counted by its key column, and
only the words of the runs not yet continued are left.

    merge_continue_http.py BASE_URL PROGRAM_DIR

PROGRAM_DIR holds the control files of the test build (written and removed here, nothing else).
The installation is empty: its first visit and the users hanako (hana-pw) and jiro (jiro-pw) are
made through the pages. Prints "ok", or what failed, and exits 0 or 1.
"""
import collections
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from commit_cut_http import Program, answered  # noqa: E402
from field_pages_http import Visitor, code_of, create_library, expect, failures, form_fields, install  # noqa: E402
from import_between_batches_http import exported, merge_meeting_a_reader, runs_shown  # noqa: E402
from import_pages_http import csv_bytes, key_of, upload  # noqa: E402

ROWS = 3000
NOT_RUNS_FILE = "13757"
STOPPED_RUNS_FILE = "13773"


def plain(tag, first):
    return [["%s-%04d" % (tag, n)] for n in range(ROWS)]


def numbered(tag, first):
    # Every other row without a number: the second pass makes it a new record.
    return [[str(first + n) if n % 2 == 0 else "", "%s-%04d" % (tag, n)] for n in range(ROWS)]


# (kind, rows of a file, [(case, where a reader makes the merge commit, where it is killed, the
# records of the file the library keeps)]). A file of three batches without numbers; with them
# six batch ends, three of each pass.
KINDS = (
    ("plain", plain, [
        ("after-first", ["batch-end 1"], "let-others-in 1", 1000),
        ("middle", ["batch-end 2"], "let-others-in 1", 2000),
        ("before-last", ["batch-end 1"], "batch-end 3", 1000),
        ("after-last", ["batch-end 3"], "let-others-in 1", ROWS),
    ]),
    ("numbered", numbered, [
        ("after-first", ["batch-end 1"], "let-others-in 1", 500),
        ("middle", ["batch-end 4"], "let-others-in 1", 2000),
        ("before-last", ["batch-end 5"], "batch-end 6", 2500),
        ("after-last", ["batch-end 6"], "let-others-in 1", ROWS),
    ]),
)


def chosen_columns(owner, answer, keep_number):
    """The column form the upload led to: [(name, value)], the record number read or not."""
    expect(key_of(answer) is not None, "the upload was refused: %r" % code_of(answer))
    page = owner.get(answer["location"].split("?", 1)[1])["text"]
    fields = [(n, v) for n, v in form_fields(page, "tv_mergeform") if keep_number or n != "RNumber"]
    return page, fields


def through_link(owner, link, name, rows, keep_number):
    """The continuation page of a run's link, and the column form of the file uploaded there."""
    chooser = owner.get(link)["text"]
    extra = [(n, v) for n, v in form_fields(chooser, "tv_uploadform") if n not in ("page", "CSRFTicket", "File")]
    answer = upload(owner, "DBMergeCSV", extra, name, csv_bytes(rows))
    return chooser, chosen_columns(owner, answer, keep_number)[1]


def counted(owner, did, label):
    return collections.Counter(exported(owner, did, label))


def said(owner, did):
    return {n: (c, link) for n, c, link in runs_shown(owner.get("page=DBView&DID=%d" % did)["text"], did)}


def main():
    base, root = sys.argv[1:3]
    install(base, [("hanako", "hana-pw"), ("jiro", "jiro-pw")])
    owner, other = Visitor(base), Visitor(base)
    owner.login("hanako", "hana-pw")
    other.login("jiro", "jiro-pw")
    program = Program(root)
    for kind, make, cases in KINDS:
        keep_number = kind == "numbered"
        did = create_library(owner, kind, [("item", "String")])
        files = {}
        for serial, (case, pauses, cut, taken) in enumerate(cases):
            label = "%s %s" % (kind, case)
            name = "%s-%s.csv" % (kind, case)
            rows = make("%s-%s" % (kind, case), 10000 * (serial + 1))
            files[name] = rows
            _, form = chosen_columns(owner, upload(owner, "DBMergeCSV", [("DID", did)], name, csv_bytes(rows)),
                                     keep_number)
            program.cut_next_at(cut)
            answer, _ = merge_meeting_a_reader(owner, other, root, form, did, pauses)
            expect(program.taken() and not answered(answer), "%s: it ran on: %r" % (label, answer.get("location")))
            if not program.taken():
                os.remove(os.path.join(root, "commit-cut"))
            values = counted(owner, did, label)
            mine = [r[-1] for r in rows if values[r[-1]]]
            expect(len(mine) == taken and all(values[v] == 1 for v in mine),
                   "%s: the library holds %d records of the file, not %d once each" % (label, len(mine), taken))
            runs = said(owner, did)
            expected = taken if taken < ROWS else None
            expect((runs[name][0] if name in runs else None) == expected,
                   "%s: the record list says %r of the run, not %r" % (label, runs.get(name), expected))

        for name, rows in files.items():
            label = "%s continued" % name
            runs = said(owner, did)
            if name not in runs:
                continue
            taken, link = runs[name]
            before = counted(owner, did, label)
            # The page of the link names the run and what comes.
            chooser, form = through_link(owner, link, "another.csv", [[r[0] + "x"] + r[1:] for r in rows[:10]],
                                         keep_number)
            notice = re.search(r'id="tv_runcontinue">([^<]*)<', chooser)
            expect(notice is not None and "「%s」" % name in notice.group(1) and "%d 件" % taken in notice.group(1)
                   and "より後の行だけ" in notice.group(1),
                   "%s: the link's page does not name the run: %r" % (label, notice and notice.group(1)))
            # Of the same length: only the bytes the run read tell it from the run's file.
            changed = [list(r) for r in rows]
            changed[0][-1] = changed[0][-1][:-1] + "X"
            for what, file_rows, form in (
                    ("another file", None, form),
                    ("its file with its first row changed", changed, None)):
                if form is None:
                    _, form = through_link(owner, link, name, file_rows, keep_number)
                answer = owner.post(form)
                expect(code_of(answer) == NOT_RUNS_FILE, "%s with %s: %r" % (label, what,
                                                                           code_of(answer) or answer.get("location")))
                expect(counted(owner, did, label) == before, "%s with %s: records changed" % (label, what))
                expect(said(owner, did).get(name, (None,))[0] == taken, "%s with %s: the words went" % (label, what))
            if name.endswith("-middle.csv"):
                # The ordinary merge of the run's own file says so before anything is stored.
                page, form = chosen_columns(owner, upload(owner, "DBMergeCSV", [("DID", did)], name, csv_bytes(rows)),
                                            keep_number)
                stopped = re.search(r'id="tv_stoppedfile">([^<]*)<', page)
                expect(stopped is not None and "「%s」" % name in stopped.group(1) and "二重" in stopped.group(1),
                       "%s: the ordinary merge does not say it is a stopped run's file" % label)
                answer = owner.post(form)
                expect(code_of(answer) == STOPPED_RUNS_FILE, "%s chose neither way: %r" % (label, code_of(answer)))
                expect(counted(owner, did, label) == before, "%s chose neither way: records changed" % label)
                answer = owner.post(form + [("Continue", "1")])
            else:
                _, form = through_link(owner, link, name, rows, keep_number)
                answer = owner.post(form)
            expect(answered(answer), "%s: %r" % (label, code_of(answer) or answer["text"][:200]))
            runs = said(owner, did)
            expect(name not in runs, "%s: its words stayed: %r" % (label, runs.get(name)))

        values = counted(owner, did, "%s at the end" % kind)
        for name, rows in files.items():
            wrong = [r[-1] for r in rows if values[r[-1]] != 1]
            expect(not wrong, "%s: %d rows not there exactly once, the first %r (%d times)"
                   % (name, len(wrong), wrong[:1], values[wrong[0]] if wrong else 0))
        expect(not said(owner, did), "%s: words left: %r" % (kind, said(owner, did)))
    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
