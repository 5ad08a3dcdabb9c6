"""A library made from a CSV file does not keep others from the library list while its records
come, through lighttpd: the test build of `db` stops the import at the end of its second batch
of 1000 records (the library is listed once its first batch is in), and while it stands there
another user asks for the library list, which waits in the line of the new library's store. The
import, going on, sees him waiting and stops again where it lets others in: his list comes (the
new library is listed), he makes a library of his own and downloads the new library (the two
batches, whole, and nothing more; the list says that its making has not finished, with those
2000 records, as does its own record list, with the file's name). Then the import goes on and
ends with every record of the file, listed as complete.

With "merge" CSV files are merged into a library instead, and the same wait in its line makes
a merge commit the batches it holds, in a table of runs: killed just before its first commit a
merge leaves the library as it was and nothing said; killed just after it, the library holds
the first batch, and its record list (the one jiro waited for too) and the library list say that
the import of that file stopped after 1000 records, with the file's name; a second file stopped
so is said beside the first; a merge of a third file that ends leaves both words; a file of two
whole batches killed before its last batch's commit is said with its first, another killed after
that commit is not said at all. A stopped file chosen again from the link of its words brings
its rest, and takes those words away and no others.

    import_between_batches_http.py BASE_URL PROGRAM_DIR [merge]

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
from commit_cut_http import Program, answered  # noqa: E402
from csv_export_http import download  # noqa: E402
from field_pages_http import Visitor, code_of, create_library, expect, failures, form_fields, install, number_in  # noqa: E402
from import_pages_http import csv_bytes, key_of, upload  # noqa: E402

ROWS = ["row-%04d" % n for n in range(2500)]
BATCH = 1000


def exported(visitor, did, what):
    data = download(visitor, did, what)
    return [row[-1] for row in csv.reader(io.StringIO(data.decode("cp932"), newline=""))]


def main():
    base, root = sys.argv[1:3]
    if sys.argv[3:] == ["merge"]:
        return merge_cut_between_batches(base, root)
    install(base, [("hanako", "hana-pw"), ("jiro", "jiro-pw")])
    owner, other = Visitor(base), Visitor(base)
    owner.login("hanako", "hana-pw")
    other.login("jiro", "jiro-pw")

    answer = upload(owner, "DBImportCSV", [], "rows.csv", csv_bytes([[r] for r in ROWS]))
    expect(key_of(answer) is not None, "the upload was refused: %r" % code_of(answer))
    form = dict(form_fields(owner.get(answer["location"].split("?", 1)[1])["text"], "tv_importform"))
    form.update({"Name": "imported", "Type1": "String", "Name1": "item"})

    # The next request stops at the end of its second batch, before it decides whether to let
    # others in, and then where it lets them in.
    paused = os.path.join(root, "commit-paused")
    with open(os.path.join(root, "commit-pause"), "w") as control:
        control.write("batch-end 2\nlet-others-in 1\n")
    result = {}
    # Daemons: a failure here must not leave the test waiting for the import.
    importer = threading.Thread(target=lambda: result.update(answer=owner.post(form)), daemon=True)
    importer.start()
    if stands(importer, paused, result, "at the end of its second batch"):
        try:
            waiter = queue_for_library(other, root)
        finally:
            os.remove(paused)
        if waiter is not None and stands(importer, paused, result, "letting the waiting request in"):
            try:
                waiter.join()
                did = listed_library(waiter.answer)
                if did is not None:
                    others_meanwhile(other, did)
            finally:
                os.remove(paused)

    importer.join()
    answer = result.get("answer", {})
    did = number_in(answer.get("location", ""), "Added")
    expect(did is not None, "the import failed: %r" % (code_of(answer) if answer else "no answer"))
    if did is not None:
        expect(exported(owner, did, "the new library") == ROWS, "the new library lacks records of the file")
        for query in ("page=DBIndex", "page=DBView&DID=%d" % did):
            expect('id="tv_unfinished%d"' % did not in owner.get(query)["text"],
                   "%s still says that the finished library is unfinished" % query)
    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


def stands(importer, paused, result, where):
    """Waits until the import stands at its next pause; False (a failure noted) when it ended."""
    while importer.is_alive() and not os.path.exists(paused):
        time.sleep(0.05)
    if os.path.exists(paused):
        return True
    expect(False, "the import never stood %s: %r" % (where, (result.get("answer") or {}).get("location")))
    return False


def places_in_line(path):
    """The places taken in the wait line of the store at path (its record locks in /proc/locks)."""
    try:
        inode = ":%d " % os.stat(path).st_ino
    except OSError:
        return 0
    with open("/proc/locks") as locks:
        return sum(1 for line in locks if "OFDLCK" in line and inode in line)


def queue_for_library(other, root, query="page=DBIndex"):
    """While the import holds the library's store, another user asks for the page (by default the
    library list, which reads each library) in a thread, which waits in the line of that store;
    the thread once it is seen there."""
    waiter = threading.Thread(daemon=True, target=lambda: setattr(waiter, "answer", other.get(query)))
    waiter.answer = {}
    waiter.start()
    folder = os.path.join(root, "tva", "data", "db")
    while waiter.is_alive() and not any(places_in_line(os.path.join(folder, name))
                                        for name in os.listdir(folder) if name.endswith(".qel")):
        time.sleep(0.05)
    return waiter


def listed_library(listing):
    """The new library's number in the library list that came while the import stood."""
    expect(listing.get("status") == 200 and not code_of(listing),
           "the library list during the import: %r" % code_of(listing))
    names = {html.unescape(n): int(d) for d, n in
             re.findall(r'class="tv-libname"><a href="[^"]*DID=(\d+)">([^<]+)</a>', listing.get("text", ""))}
    expect("imported" in names, "the new library is not listed during its import: %r" % sorted(names))
    did = names.get("imported")
    said = re.search(r'id="tv_unfinished%s">[^<]*?(\d+) ' % did, listing.get("text", ""))
    expect(said is not None and said.group(1) == str(2 * BATCH),
           "the list does not say that the new library's making has not finished: %r" % (said and said.group(0)))
    return did


def others_meanwhile(other, did):
    """Another user's requests while the import stands between its batches."""
    shown = other.get("page=DBDatabaseAdd")
    manager = re.search(r'<input type="hidden" name="(\d+|All)" value="15">', shown["text"])
    made = other.post({"page": "DBDatabaseAdd", "CSRFTicket": other.ticket(), "rw": "di", "Cols": 1,
                       "Name": "made meanwhile", "Memo": "", "ID": 0, "Name1": "item", "Type1": "String",
                       manager.group(1) if manager else "All": "15"})
    expect(number_in(made["location"], "added") is not None,
           "a library made during the import: %r" % (code_of(made) or made["text"][:200]))
    # The library's own record list says so too, with the file's name.
    said = re.search(r'id="tv_unfinished%d">CSV ファイル「rows.csv」からの[^<]*?(\d+) 件'
                     % did, other.get("page=DBView&DID=%d" % did)["text"])
    expect(said is not None and said.group(1) == str(2 * BATCH),
           "the new library's record list does not say that its making has not finished: %r"
           % (said and said.group(0)))
    values = exported(other, did, "the new library during its import")
    expect(values == ROWS[:2 * BATCH], "during the import the new library holds %d records, not its first two "
           "batches" % len(values))


def merge_meeting_a_reader(owner, reader, root, form, did, pause, must_stand=True):
    """Posts the merge form; the merge stops at the step pause ("NAME K"; a list of them for one
    stop after another, each counted from the one before), and while it stands there the reader
    asks for the library's record list, which waits in the line of its store: going on, the merge
    sees him and commits the batches it holds to let him in. (the merge's answer, the reader's
    answer at the last pause; {} when he never came: the merge ended, or was killed, before the
    pause, a failure unless must_stand is false)."""
    pauses = [pause] if isinstance(pause, str) else pause
    paused = os.path.join(root, "commit-paused")
    with open(os.path.join(root, "commit-pause"), "w") as control:
        control.write("".join(p + "\n" for p in pauses))
    result, seen = {}, {}
    merger = threading.Thread(target=lambda: result.update(answer=owner.post(form)), daemon=True)
    merger.start()
    for each in pauses:
        while merger.is_alive() and not os.path.exists(paused):
            time.sleep(0.05)
        expect(os.path.exists(paused) or not must_stand,
               "the merge never stood at %s: %r" % (each, (result.get("answer") or {}).get("location")))
        if not os.path.exists(paused):
            break
        try:
            waiter = queue_for_library(reader, root, "page=DBView&DID=%d" % did)
        finally:
            os.remove(paused)
        waiter.join()
        seen = waiter.answer
    merger.join()
    return result.get("answer", {}), seen


def runs_shown(text, did):
    """[(file name, records taken in, the query of its link to merge the rest)] of the merges into
    the library that a page says have not ended, oldest first; the record list says it of its
    library, the library list of each library."""
    return [(html.unescape(m.group(1)), int(m.group(2)), html.unescape(m.group(3))) for m in re.finditer(
        r'id="tv_mergestopped%d-\d+">CSV ファイル「([^」]*)」（[^）]*に開始）の取り込みが終わっていません。'
        r'取り込まれたのは (\d+) 件です。[^<]*<a id="[^"]*" href="[^"?]*\?([^"]*)">' % did, text)]


def merge_stopped(text, did):
    """The records that a page says the one stopped merge into the library took in (None: it says
    none; the list of counts when it says more)."""
    counts = [count for _, count, _ in runs_shown(text, did)]
    return None if not counts else counts[0] if len(counts) == 1 else counts


def merge_form(owner, did, rows, name="rows.csv", query=None):
    """The merge form of a CSV file of rows named name, one column for the field; no record
    numbers. query: the merge page's address to start from (a stopped run's link)."""
    extra = [("DID", did)]
    if query:
        chooser = owner.get(query)["text"]
        extra = [(n, v) for n, v in form_fields(chooser, "tv_uploadform") if n not in ("page", "CSRFTicket", "File")]
    answer = upload(owner, "DBMergeCSV", extra, name, csv_bytes([[r] for r in rows]))
    expect(key_of(answer) is not None, "the merge's upload was refused: %r" % code_of(answer))
    chooser = owner.get(answer["location"].split("?", 1)[1])["text"]
    return [(n, value) for n, value in form_fields(chooser, "tv_mergeform") if n != "RNumber"]


def merge_cut_between_batches(base, root):
    install(base, [("hanako", "hana-pw"), ("jiro", "jiro-pw")])
    owner, other = Visitor(base), Visitor(base)
    owner.login("hanako", "hana-pw")
    other.login("jiro", "jiro-pw")
    did = create_library(owner, "merged", [("item", "String")])
    kept = exported(owner, did, "the library before the merges")
    program = Program(root)
    # Killed after their first batch: what follows it only has to be there.
    first, second = ROWS[:BATCH + 200], ["two-%04d" % n for n in range(BATCH + 200)]
    exact = ["exact-%04d" % n for n in range(2 * BATCH)]
    after = ["after-%04d" % n for n in range(2 * BATCH)]
    odd = "b&<c>.csv"

    # (file name, its rows, where the merge is killed (None: it ends), where it stands for a
    # reader, the records of the file the library keeps, the runs then said: (name, count))
    table = (
        ("rows.csv", first, "batch-end 1", "batch-end 1", 0, []),
        ("rows.csv", first, "let-others-in 1", "batch-end 1", BATCH, [("rows.csv", BATCH)]),
        (odd, second, "let-others-in 1", "batch-end 1", BATCH, [("rows.csv", BATCH), (odd, BATCH)]),
        ("whole.csv", ["whole-%d" % n for n in range(10)], None, None, 10, [("rows.csv", BATCH), (odd, BATCH)]),
        ("exact.csv", exact, "batch-end 2", ["batch-end 1", "batch-end 1"], BATCH,
         [("rows.csv", BATCH), (odd, BATCH), ("exact.csv", BATCH)]),
        ("after.csv", after, "let-others-in 2", ["batch-end 1", "batch-end 1"], 2 * BATCH,
         [("rows.csv", BATCH), (odd, BATCH), ("exact.csv", BATCH)]),
    )
    for name, rows, cut, pause, taken, runs in table:
        label = "%s killed at %s" % (name, cut) if cut else name
        form = merge_form(owner, did, rows, name)
        seen = {}
        if cut:
            program.cut_next_at(cut)
            answer, seen = merge_meeting_a_reader(owner, other, root, form, did, pause)
            expect(program.taken() and not answered(answer), "%s: it ran on: %r" % (label, answer.get("location")))
            if not program.taken():
                os.remove(os.path.join(root, "commit-cut"))
        else:
            answer = owner.post(form)
            expect(answered(answer), "%s: %r" % (label, code_of(answer) or answer["text"][:200]))
        kept += rows[:taken]
        expect(exported(owner, did, label) == kept, "%s: the library does not hold %d records of the file"
               % (label, taken))
        pages = [("the record list", owner.get("page=DBView&DID=%d" % did)["text"]),
                 ("the library list", owner.get("page=DBIndex")["text"])]
        for what, text in pages:
            said = [(n, c) for n, c, _ in runs_shown(text, did)]
            expect(said == runs, "%s: %s says %r, not %r" % (label, what, said, runs))
        # The reader got in with the first commit: he saw what was said then, this run's first
        # batch among it (unless the run's last commit came first: then nothing of it).
        if seen and any(n == name for n, _ in runs):
            said = [(n, c) for n, c, _ in runs_shown(seen.get("text", ""), did)]
            expect((name, BATCH) in said, "%s: the record list jiro waited for says %r" % (label, said))

    # Each stopped file chosen again from the link of its words brings its rest and ends that run
    # alone.
    for name, rows in (("rows.csv", first), (odd, second), ("exact.csv", exact)):
        text = owner.get("page=DBView&DID=%d" % did)["text"]
        links = {n: link for n, _, link in runs_shown(text, did)}
        expect(name in links, "%s: no words with a link to merge its rest" % name)
        if name not in links:
            continue
        answer = owner.post(merge_form(owner, did, rows, name, links[name]))
        expect(answered(answer), "the rest of %s: %r" % (name, code_of(answer) or answer["text"][:200]))
        kept += rows[BATCH:]
        for query in ("page=DBView&DID=%d" % did, "page=DBIndex"):
            said = [n for n, _, _ in runs_shown(owner.get(query)["text"], did)]
            expect(name not in said,
                   "%s still says %r once the rest of %s came" % (query, said, name))
    expect(exported(owner, did, "after the rests") == kept, "the rests did not come whole")
    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
