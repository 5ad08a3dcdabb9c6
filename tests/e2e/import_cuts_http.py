"""Imports killed on their way, through lighttpd: the test build of `db` stops itself at a chosen
commit step of a CSV file merged into a library (2500 records, in the second pass; where its first
batch ends a reader waits for the library's record list, so that the merge commits that batch,
and then the request's own commit), of a library made from a CSV file, and of a library made from
an uploaded data file ("AddQel"). After each kill the merged library, and a library made from a
CSV file (listed after its first batch), hold whole batches of the file or nothing; a merged
library that holds part of the file says on its record list and on the library list that an
import into it stopped and how many records came, one that holds none or all of it says nothing
(nor did the record list the reader waited for say another count); a library made from a CSV file
that holds less than the file says on the library list that its making has not finished and how
many records it holds, their stores open and their indexes need no repair, the library list names no library made from a data file unless
complete, and the same request then succeeds: nothing a killed request left blocks the next
number.

    import_cuts_http.py BASE_URL PROGRAM_DIR CUTS

CUTS is "some" (for each commit of the request the step that marks its store as being written,
the data file's copy into place, and the step after the last commit) or "random" (ten steps of
each request drawn at random; the seed is printed, and a seed after it repeats the draw).
PROGRAM_DIR is read (never written) for the data file of a library the pages made, and for the
control file of the test build. The installation is empty: its first visit and the user hanako
(hana-pw) are made through the pages. Prints "FLOW: K kills of N steps" lines and "ok", or what
failed, and exits 0 or 1.
"""
import csv
import html
import io
import os
import random
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from commit_cut_http import Program, answered  # noqa: E402
from csv_export_http import download  # noqa: E402
from field_pages_http import Visitor, code_of, create_library, expect, failures, form_fields, install, number_in  # noqa: E402
from import_between_batches_http import merge_meeting_a_reader, merge_stopped  # noqa: E402
from import_pages_http import csv_bytes, key_of, upload  # noqa: E402

ROWS = 2500
BATCH = 1000


def rows_of(tag):
    return [["%s-%04d" % (tag, n)] for n in range(ROWS)]


def exported(owner, did, label):
    """The String cells of the library's download, in record order."""
    data = download(owner, did, label)
    return [row[-1] for row in csv.reader(io.StringIO(data.decode("cp932"), newline=""))]


def libraries(owner):
    """{number: name} of the libraries the top page lists."""
    text = owner.get("page=DBIndex")["text"]
    return {int(n): html.unescape(name) for n, name in re.findall(r'class="tv-libname"><a href="[^"]*DID=(\d+)">([^<]+)</a>', text)}


def indexes_sound(owner, did, label):
    page = owner.get("page=DBLibraryIndex&DID=%d" % did)["text"]
    expect('id="ix_fieldsok"' in page and 'id="ix_ctok"' in page, "%s: the indexes need a repair" % label)


class MergeFlow:
    """2500 records merged into one library; a kill keeps whole batches of them or none, and the
    library's pages say so while it holds some but not all."""
    name = "merge"
    # The first pass reads every row and takes none of them (none has a number): the second's
    # first batch is the first that brings records.
    PAUSE = "batch-end 3"

    def __init__(self, owner, reader, root):
        self.owner, self.reader, self.root = owner, reader, root
        self.serial = 0
        self.seen = {}

    def prepare(self):
        # A library of its own for each merge, holding one record before it.
        self.serial += 1
        self.tag = "m%02d" % self.serial
        self.did = create_library(self.owner, "merged-" + self.tag, [("item", "String")])
        self.values = exported(self.owner, self.did, "the library to merge into")
        # An empty record number: every row becomes a new record, in the second pass.
        rows = [[""] + row for row in rows_of(self.tag)]
        answer = upload(self.owner, "DBMergeCSV", [("DID", self.did)], "merge.csv", csv_bytes(rows))
        expect(key_of(answer) is not None, "merge: the upload was refused: %r" % code_of(answer))
        chooser = self.owner.get(answer["location"].split("?", 1)[1])["text"]
        return form_fields(chooser, "tv_mergeform")

    def act(self, form):
        # A cut before the pause ends the merge before the reader comes.
        answer, self.seen = merge_meeting_a_reader(self.owner, self.reader, self.root, form, self.did, self.PAUSE,
                                                   must_stand=False)
        return answer

    def done(self, answer):
        return answered(answer)

    def check(self, label):
        values = exported(self.owner, self.did, label)
        expect(values[:len(self.values)] == self.values, "%s: records merged before were lost" % label)
        added = values[len(self.values):]
        whole = [n for n in (0, BATCH, 2 * BATCH, ROWS) if added == [r[0] for r in rows_of(self.tag)[:n]]]
        expect(whole != [], "%s: %d records of the file, not whole batches" % (label, len(added)))
        # Part of the file says how much of it came; none or all of it says nothing.
        said = len(added) if 0 < len(added) < ROWS else None
        for what, query in (("record list", "page=DBView&DID=%d" % self.did), ("library list", "page=DBIndex")):
            shown = merge_stopped(self.owner.get(query)["text"], self.did)
            expect(shown == said, "%s: the %s says %r records came, the library holds %d" % (label, what, shown,
                                                                                              len(added)))
        # The reader came in after the first batch's commit, or found the library as it was.
        shown = merge_stopped(self.seen.get("text", ""), self.did)
        expect(shown in (None, BATCH), "%s: the record list the reader waited for says %r records came" % (label, shown))
        indexes_sound(self.owner, self.did, label)


class AddedLibrary:
    """A flow whose request makes a library: done when the answer names it."""

    def act(self, form):
        return self.owner.post(form)

    def done(self, answer):
        return number_in(answer["location"], "Added") is not None


class CsvLibraryFlow(AddedLibrary):
    """A library made from a CSV file of 2500 records: listed with its fields first, then with
    whole batches of the file."""
    name = "csv"

    def __init__(self, owner, rows=ROWS):
        self.owner, self.rows = owner, rows
        self.serial = 0
        self.checked = set()

    def prepare(self):
        self.serial += 1
        self.tag = "c%02d" % self.serial
        answer = upload(self.owner, "DBImportCSV", [], "import.csv", csv_bytes(rows_of(self.tag)[:self.rows]))
        expect(key_of(answer) is not None, "csv: the upload was refused: %r" % code_of(answer))
        columns = self.owner.get(answer["location"].split("?", 1)[1])["text"]
        form = dict(form_fields(columns, "tv_importform"))
        form.update({"Name": "csv-" + self.tag, "Type1": "String", "Name1": "item"})
        return form

    def check(self, label):
        index = self.owner.get("page=DBIndex")["text"]
        for did, name in libraries(self.owner).items():
            if not re.match(r"csv-c\d+$", name) or did in self.checked:
                continue
            values = exported(self.owner, did, "%s: %s" % (label, name))
            rows = [r[0] for r in rows_of(name[4:])[:self.rows]]
            whole = [n for n in (0, BATCH, 2 * BATCH, len(rows)) if values == rows[:n]]
            expect(whole != [], "%s: %s is listed with %d records, not whole batches" % (label, name, len(values)))
            # A library whose import stopped says so on the list, with the records it holds; one
            # that holds the whole file does not (its store took the last rows and the end of its
            # run in one commit, also when the list was never told).
            said = re.search(r'id="tv_unfinished%d">[^<]*?(\d+) ' % did, index)
            expect((said is not None) == (len(values) < len(rows)),
                   "%s: %s holds %d of %d records and says %r" % (label, name, len(values), len(rows),
                                                                said and said.group(0)))
            expect(said is None or int(said.group(1)) == len(values),
                   "%s: %s says %s records, holds %d" % (label, name, said and said.group(1), len(values)))
            indexes_sound(self.owner, did, label)
            self.checked.add(did)


class QelFlow(AddedLibrary):
    """A library made from an uploaded data file: listed whole or not at all."""
    name = "qel"

    def __init__(self, owner, source, data, records):
        self.owner, self.source, self.data, self.records = owner, source, data, records

    def prepare(self):
        answer = upload(self.owner, "DBImportQel", [], "data.qel", self.data)
        count = re.search(r'<span id="tv_qelcount">(\d+)</span>', answer["text"])
        expect(count is not None and int(count.group(1)) == len(self.records),
               "qel: the data file's count: %r %r" % (code_of(answer), count and count.group(1)))
        return form_fields(answer["text"], "tv_addform")

    def check(self, label):
        for did, name in libraries(self.owner).items():
            if not name.startswith(self.source + " - "):
                continue
            values = exported(self.owner, did, "%s: %s" % (label, name))
            expect(values == self.records, "%s: %s is listed with %d records" % (label, name, len(values)))
            indexes_sound(self.owner, did, label)


def chosen_steps(steps, cuts, draw):
    if cuts == "random":
        return sorted(draw.sample(range(len(steps)), min(10, len(steps))))
    picked = [n for n, step in enumerate(steps) if step in ("header", "store-copied")]
    return picked + [len(steps) - 1]


def main():
    base, root, cuts = sys.argv[1:4]
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else random.randrange(1 << 30)
    draw = random.Random(seed)
    if cuts == "random":
        print("seed %d" % seed)
    install(base, [("hanako", "hana-pw")])
    owner, reader = Visitor(base), Visitor(base)
    owner.login("hanako", "hana-pw")
    reader.login("hanako", "hana-pw")
    program = Program(root)

    for flow in [MergeFlow(owner, reader, root), CsvLibraryFlow(owner), "qel"]:
        if flow == "qel":
            # The data file of a small library made from a CSV file, as the pages left it.
            name = "qel-source"
            answer = owner.post(dict(CsvLibraryFlow(owner, 50).prepare(), Name=name))
            did = number_in(answer["location"], "Added")
            with open(os.path.join(root, "tva/data/db/%d.qel" % did), "rb") as stored:
                flow = QelFlow(owner, name, stored.read(), exported(owner, did, "the data file's library"))
        # One run with the hook on and no cut tells the steps of the request.
        form = flow.prepare()
        program.cut_next_at(-1)
        answer = flow.act(form)
        expect(flow.done(answer), "%s: the uncut request failed: %r" % (flow.name, code_of(answer) or answer["text"][:200]))
        steps = program.steps()
        flow.check("%s uncut" % flow.name)
        # Else the merge never committed between its batches, and no kill leaves part of the file.
        expect(getattr(flow, "seen", True), "%s uncut: no reader came in between its batches" % flow.name)
        if not steps:
            failures.append("%s: no steps written" % flow.name)
            continue
        kills = 0
        for step in chosen_steps(steps, cuts, draw):
            form = flow.prepare()
            program.cut_next_at(step)
            answer = flow.act(form)
            if not program.taken():
                os.remove(os.path.join(root, "commit-cut"))
            label = "%s cut at step %d (%s)" % (flow.name, step, steps[step])
            if flow.done(answer):
                flow.check(label)
                continue
            kills += 1
            flow.check(label)
            again = flow.act(flow.prepare())
            expect(flow.done(again), "%s: the next request failed: %r" % (label, code_of(again) or again["text"][:200]))
            flow.check(label + ", then again")
        print("%s: %d kills of %d steps" % (flow.name, kills, len(steps)))

    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
