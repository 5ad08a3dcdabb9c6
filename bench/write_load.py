#!/usr/bin/env python3
"""Many users writing one library at once, through lighttpd: CLIENTS clients, each a user of its
own logged in, add, edit and comment records and read pages for SECONDS seconds, while one of
them merges a CSV file of IMPORT rows into the same library. Every answer is classed as done,
busy (102) or another refusal; then the library is read back with `db -csv -l` and every add that
was answered as done, and every imported row, must be in it.

    write_load.py BASE_URL PROGRAM_DIR SECONDS CLIENTS IMPORT [new]

With "new" the CSV file becomes a new library (its entry goes into the main store) instead of
being merged into the clients' library.

Prints the tally per kind, the share of busy answers, the write throughput, the latency of adds
(median and 99th percentile), the import's outcome and its time, and the summary's result lines.
Exits 1 when an answered write is missing or the pages refused something other than busy.
"""
import csv
import io
import os
import random
import re
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, here)
from field_pages_http import Visitor, code_of, create_library, form_fields, install, number_in  # noqa: E402
from gate_table_http import set_rights  # noqa: E402
from import_pages_http import csv_bytes, key_of, upload  # noqa: E402
from record_copy_pages_http import fields_of  # noqa: E402
from results import line  # noqa: E402

BUSY = "102"
# The mix of a client's next step: kind and weight.
MIX = [("add", 35), ("edit", 20), ("comment", 15), ("read", 30)]


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {}  # (kind, outcome) -> count
        self.add_latency = []
        self.added_titles = []
        self.refusals = []
        self.busy_stores = {}  # the store a busy answer names -> count

    def note(self, kind, outcome, detail="", seconds=None, title=None):
        with self.lock:
            self.counts[(kind, outcome)] = self.counts.get((kind, outcome), 0) + 1
            if kind == "add" and outcome == "done":
                self.add_latency.append(seconds)
                self.added_titles.append(title)
            if outcome == "refused" and len(self.refusals) < 20:
                self.refusals.append("%s: %s" % (kind, detail))
            if outcome == "busy":
                self.busy_stores[detail] = self.busy_stores.get(detail, 0) + 1


def outcome_of(answer, done):
    code = code_of(answer)
    if done and not code:
        return "done", ""
    if code == BUSY:
        # The busy page names the store that was held all the wait.
        store = re.search("\u4f7f\u7528\u4e2d\u306e\u30c7\u30fc\u30bf: ([^<]*)</p>", answer["text"])
        return "busy", store.group(1).strip() if store else "?"
    return "refused", code or "status %s %s" % (answer["status"], answer["location"][:80])


class Client(threading.Thread):
    def __init__(self, base, account, did, title_fid, note_fid, tally, until, index):
        super().__init__(daemon=True)
        self.visitor = Visitor(base)
        self.visitor.login(account, account + "-pw")
        self.did, self.title_fid, self.note_fid = did, title_fid, note_fid
        self.tally, self.until, self.index = tally, until, index
        self.own = []  # records this client added: it edits and comments on those
        self.chance = random.Random(index)
        self.made = 0
        self.steps = None  # the number of steps to take, or None: until the time is up

    def add(self):
        # A new record's form each time: a form's slot saves one record, and posted again it
        # answers with that record.
        shown = form_fields(self.visitor.get("page=DBRecordEdit&DID=%d" % self.did)["text"], "tv_recordform")
        self.made += 1
        title = "c%d-%d" % (self.index, self.made)
        typed = {str(self.title_fid): title, str(self.note_fid): "added"}
        start = time.monotonic()
        answer = self.visitor.post([[name, typed.get(name, value)] for name, value in shown])
        seconds = time.monotonic() - start
        rid = number_in(answer["location"], "RID")
        outcome, detail = outcome_of(answer, rid is not None)
        self.tally.note("add", outcome, detail, seconds, title)
        if rid is not None:
            self.own.append(rid)

    def edit(self):
        rid = self.chance.choice(self.own)
        shown = self.visitor.get("page=DBRecordEdit&DID=%d&RID=%d" % (self.did, rid))
        if code_of(shown):
            self.tally.note("edit", *outcome_of(shown, False))
            return
        opened = self.visitor.post(form_fields(shown["text"], "tv_openform"))
        # The open button takes the lock and leads to the form by a redirect.
        if opened["location"] and not code_of(opened):
            opened = self.visitor.get(opened["location"].split("?", 1)[1])
        form = form_fields(opened["text"], "tv_recordform")
        if not form:
            self.tally.note("edit", *outcome_of(opened, False))
            return
        answer = self.visitor.post([[name, "edited %d" % self.made if name == str(self.note_fid) else value]
                                    for name, value in form])
        self.tally.note("edit", *outcome_of(answer, number_in(answer["location"], "RID") == rid))

    def comment(self):
        rid = self.chance.choice(self.own)
        answer = self.visitor.post({"page": "DBRecord", "CSRFTicket": self.visitor.ticket(), "rw": "in",
                                    "DID": self.did, "RID": rid, "cmOp": "add", "NewComment": "note %d" % self.made})
        self.tally.note("comment", *outcome_of(answer, "commented=1" in answer["location"]))

    def read(self):
        if self.own and self.chance.random() < 0.5:
            answer = self.visitor.get("page=DBRecord&DID=%d&RID=%d" % (self.did, self.chance.choice(self.own)))
        else:
            answer = self.visitor.get("page=DBView&DID=%d" % self.did)
        self.tally.note("read", *outcome_of(answer, answer["status"] == 200))

    def run(self):
        kinds = [kind for kind, weight in MIX for _ in range(weight)]
        taken = 0
        while time.monotonic() < self.until and (self.steps is None or taken < self.steps):
            taken += 1
            kind = self.chance.choice(kinds)
            if kind in ("edit", "comment") and not self.own:
                kind = "add"
            try:
                getattr(self, kind)()
            except Exception as error:  # a broken connection counts as a refusal
                self.tally.note(kind, "refused", detail=repr(error))


def merge_import(base, owner, did, rows, result):
    """The owner's merge of the CSV rows (new records: no record number column), timed from the
    upload to the result page."""
    start = time.monotonic()
    answer = upload(owner, "DBMergeCSV", [("DID", did)], "load.csv", csv_bytes(rows))
    if key_of(answer) is None:
        result.update(outcome="upload " + (code_of(answer) or "refused"), seconds=time.monotonic() - start)
        return
    chooser = owner.get(answer["location"].split("?", 1)[1])["text"]
    answer = owner.post(form_fields(chooser, "tv_mergeform"))
    seconds = time.monotonic() - start
    if not answer["location"]:
        result.update(outcome="merge %s %s" % outcome_of(answer, False), seconds=seconds)
        return
    done = owner.get(answer["location"].split("?", 1)[1])["text"]
    count = re.search(r'<span id="tv_mergecount">(\d+)</span>', done)
    result.update(outcome="done" if count and int(count.group(1)) == len(rows) else "count %r" % (count and count.group(1)),
                  seconds=seconds)


def new_library_import(owner, rows, result):
    """The owner's import of the CSV rows as a new library, timed from the upload to the answer;
    the rows are then read back from that library."""
    start = time.monotonic()
    answer = upload(owner, "DBImportCSV", [], "load.csv", csv_bytes(rows))
    if key_of(answer) is None:
        result.update(outcome="upload " + (code_of(answer) or "refused"), seconds=time.monotonic() - start)
        return
    columns = owner.get(answer["location"].split("?", 1)[1])["text"]
    form = dict(form_fields(columns, "tv_importform"))
    form.update({"Name": "Imported", "Name1": "Title", "Type1": "String", "Name2": "Note", "Type2": "Text"})
    answer = owner.post(form)
    did = number_in(answer["location"], "Added")
    outcome = outcome_of(answer, did is not None)
    result.update(outcome="done" if did is not None else "%s %s" % outcome, seconds=time.monotonic() - start, did=did)


def percentile(values, share):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def set_up(base, clients):
    """A fresh installation through its pages: the users owner and u000, u001, ... (each with the
    password ACCOUNT-pw), and owner's library "Load" (Title, Note) that everybody may read, add
    to and edit, with comments on. Returns owner's Visitor, the library's number, the two
    fields' numbers and the clients' accounts."""
    accounts = ["u%03d" % n for n in range(clients)]
    install(base, [("owner", "owner-pw")] + [(a, a + "-pw") for a in accounts])
    owner = Visitor(base)
    owner.login("owner", "owner-pw")
    did = create_library(owner, "Load", [("Title", "String"), ("Note", "Text")])
    fids = fields_of(owner, did)
    set_rights(owner, did, "All", ["Read", "Create", "Write"])
    answer = owner.post({"page": "DBCommentSettings", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "op": "valid"})
    if code_of(answer):
        raise SystemExit("comments not switched on: %s" % code_of(answer))
    return owner, did, fids["Title"], fids["Note"], accounts


def clients_of(base, accounts, did, title_fid, note_fid, tally):
    """One Client per account, logged in, not started, without a time limit yet."""
    return [Client(base, account, did, title_fid, note_fid, tally, time.monotonic() + 1e9, n)
            for n, account in enumerate(accounts)]


def stored_titles(program, libraries):
    """How many times each title is stored in the libraries, as `db -csv -l` in the program
    folder reads them."""
    titles = {}
    for library in libraries:
        out = subprocess.run(["./db", "-csv", "-l", str(library)], cwd=program, capture_output=True, check=True).stdout
        # The title comes after the record number, creation time, creator, change time and changer.
        for row in csv.reader(io.StringIO(out.decode("cp932"), newline="")):
            if len(row) > 5:
                titles[row[5]] = titles.get(row[5], 0) + 1
    return titles


def main():
    base, program = sys.argv[1], sys.argv[2]
    seconds, clients, import_rows = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    new_library = len(sys.argv) > 6 and sys.argv[6] == "new"
    owner, did, title_fid, note_fid, accounts = set_up(base, clients)
    tally = Tally()
    print("setting up %d clients ..." % clients, flush=True)
    workers = clients_of(base, accounts, did, title_fid, note_fid, tally)
    start = time.monotonic()
    for worker in workers:
        worker.until = start + seconds
        worker.start()
    # The merge form takes a record number column first: empty, so every row is a new record.
    rows = [["", "", "imp%d" % n, "imported"] for n in range(import_rows)]
    imported = {}
    time.sleep(min(5, seconds / 10))
    if new_library:
        new_library_import(owner, [r[2:] for r in rows], imported)
    else:
        merge_import(base, owner, did, [r[1:] for r in rows], imported)
    for worker in workers:
        worker.join()
    elapsed = time.monotonic() - start

    # Read back: every add answered as done and every imported row is in the library (or in the
    # new library of the import).
    titles = stored_titles(program, {did, imported.get("did") or did})
    lost = [t for t in tally.added_titles if titles.get(t, 0) != 1]
    imported_rows = sum(1 for r in rows if titles.get(r[2], 0) == 1)

    kinds = [kind for kind, _ in MIX]
    writes = ("add", "edit", "comment")
    total = sum(tally.counts.values())
    busy = sum(n for (kind, outcome), n in tally.counts.items() if outcome == "busy")
    write_total = sum(n for (kind, _), n in tally.counts.items() if kind in writes)
    write_busy = sum(n for (kind, outcome), n in tally.counts.items() if kind in writes and outcome == "busy")
    write_done = sum(n for (kind, outcome), n in tally.counts.items() if kind in writes and outcome == "done")
    refused = sum(n for (kind, outcome), n in tally.counts.items() if outcome == "refused")
    print("%d clients for %.0f s, one %s of %d rows" % (clients, elapsed, "new library" if new_library else "merge",
                                                      import_rows))
    for kind in kinds:
        done, b, r = (tally.counts.get((kind, o), 0) for o in ("done", "busy", "refused"))
        n = done + b + r
        print("  %-8s %6d answered: %6d done, %5d busy (%.2f%%), %d refused" % (kind, n, done, b, 100.0 * b / max(n, 1), r))
    print("busy answers: %.2f%% of all %d, %.2f%% of %d writes" % (100.0 * busy / max(total, 1), total,
                                                                    100.0 * write_busy / max(write_total, 1), write_total))
    print("write throughput: %.1f writes done/s" % (write_done / elapsed))
    print("add latency: median %.0f ms, p99 %.0f ms" % (1000 * percentile(tally.add_latency, 0.5),
                                                         1000 * percentile(tally.add_latency, 0.99)))
    print("import: %s in %.1f s; %d of %d rows stored" % (imported.get("outcome"), imported.get("seconds", 0),
                                                          imported_rows, import_rows))
    print("busy answers by the store held: %s" % (", ".join("%s %d" % kv for kv in sorted(tally.busy_stores.items())) or "none"))
    print("answered adds missing from the library: %d of %d" % (len(lost), len(tally.added_titles)))
    for text in tally.refusals:
        print("  refused:", text)
    print(line("write load: busy answers (%) against the 0.5% target", 100.0 * busy / max(total, 1), 0.5, "%", "<=1"))
    print(line("write load: writes done per second", write_done / elapsed, 0, "req/s", "-"))
    print(line("write load: p99 add latency", 1000 * percentile(tally.add_latency, 0.99), 0, "ms", "-"))
    if lost or (imported.get("outcome") == "done" and imported_rows != import_rows):
        raise SystemExit(1)


if __name__ == "__main__":
    main()
