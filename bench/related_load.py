#!/usr/bin/env python3
"""Libraries that reach into each other, written from every side through lighttpd: libraries A
(the owner's) and B (a second manager's), or L1 to L4 (the owner's) where the case says so, fields
code, company, copy, and CLIENTS clients of users of their own, each beginning with another
library and then adding to each in turn, for SECONDS seconds (or ROUNDS adds each). What else runs
is the CASE:

    relations    each library related to the other on code, with a lookup of the other's company
                 into copy (the relation page, as a manager makes it); the owner looks A up again
                 and again (the re-lookup page)
    related      the same relations, nothing else
    plain        no relation, nothing else
    copies       no relation; the owner runs a record copy A to B and another user B to A, again
                 and again
    copy-lookup  B related to A; the owner runs a record copy A to B while B's forms look A up
    top-page     B related to A; two more users open the top page again and again
    top-post     no relation; two more users post the top page with only a ticket, again and again
    csv-making   no relation; two more users open the top page; the owner makes libraries from a
                 CSV file of 2,000 rows, one after the other
    copy-idle    a record copy B to A, which nobody runs
    ring         L1 to L3, related L1 to L2, L2 to L3 and L3 to L1, nothing else
    chain        L1 to L4, related L1 to L2, L2 to L3 and L3 to L4, nothing else
    star         L1 to L4, L2 related to each of the three others, nothing else

    related_load.py BASE_URL PROGRAM_DIR SECONDS CLIENTS CASE [ROUNDS]

Every answer is classed as done, busy (102) or refused. Afterwards each library is read back with
`db -csv -l`: every add answered as done must be stored exactly once, in its library, and every
library a making answered as made must hold all the rows of its file. Prints the adds per second,
the slowest request and the busy answers, and the summary's result lines; exits 1 when an answer
was busy or refused, a request took more than 10 s, or something answered was not stored once.
"""
import os
import re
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
import login_load  # noqa: E402
from login_load import TimedVisitor  # noqa: E402
from record_copy_pages_http import fields_of  # noqa: E402
from results import line  # noqa: E402
from write_load import percentile, stored_titles  # noqa: E402

BUSY = "102"
LIMIT = 10.0  # seconds: a circle of waits ends only at the wait's limit
CASES = ("relations", "related", "plain", "copies", "copy-lookup", "top-page", "top-post", "csv-making", "copy-idle",
         "ring", "chain", "star")
# The cases of the owner's libraries L1, L2, ...: how many, and the relations (by position) among them.
NUMBERED = {
    "ring": (3, [(0, 1), (1, 2), (2, 0)]),
    "chain": (4, [(0, 1), (1, 2), (2, 3)]),
    "star": (4, [(1, 0), (1, 2), (1, 3)]),
}
MAKING_ROWS = 2000


class Tally(login_load.Tally):
    """login_load's tally, with the added titles kept by library, busy answers kept among the
    refusals, and the libraries a making answered as made."""

    def __init__(self):
        super().__init__()
        self.titles = {}  # library -> titles of the adds answered as done
        self.made = []

    def note(self, kind, outcome, detail=""):
        super().note(kind, outcome, detail)
        if outcome == "busy":
            with self.lock:
                if len(self.refusals) < 20:
                    self.refusals.append("%s busy: %s" % (kind, detail))


def outcome_of(answer, done):
    code = code_of(answer)
    if done and not code:
        return "done"
    return "busy" if code == BUSY else "refused"


class Worker(threading.Thread):
    """A logged-in visitor that repeats its step until the time is up (or its rounds are done)."""

    def __init__(self, base, account, tally, step, rounds):
        super().__init__(daemon=True)
        self.visitor = TimedVisitor(base, tally)
        self.account, self.tally, self.step, self.rounds = account, tally, step, rounds
        self.until = 0.0

    def login(self):
        found = form_fields(self.visitor.get("page=DBLogin")["text"], "DBLogin")
        ticket = [v for n, v in found if n == "CSRFTicket"]
        answer = self.visitor.post({"page": "DBIndex", "_System": "Login", "_Login": "1", "_Account": self.account,
                                    "Password": self.account + "-pw", "CSRFTicket": ticket[0] if ticket else ""})
        self.tally.note("login", "done" if not answer["guest"] and not code_of(answer) else outcome_of(answer, False),
                        code_of(answer))

    def run(self):
        taken = 0
        while (self.rounds is None and time.monotonic() < self.until) or (self.rounds is not None and taken < self.rounds):
            taken += 1
            try:
                self.step(self, taken)
            except Exception as error:  # a broken connection counts as a refusal
                self.tally.note("step", "refused", repr(error))


def adder(libraries, title_fid, start):
    """Adds to the libraries in turn, beginning with libraries[start]: the add form, then its post."""
    def step(worker, n):
        did = libraries[(start + n) % len(libraries)]
        shown = worker.visitor.get("page=DBRecordEdit&DID=%d" % did)
        form = form_fields(shown["text"], "tv_recordform")
        if not form:
            worker.tally.note("form", outcome_of(shown, False), code_of(shown) or "status %s" % shown["status"])
            return
        title = "%s-%d" % (worker.account, n)
        answer = worker.visitor.post([[k, title if k == str(title_fid[did]) else v] for k, v in form])
        outcome = outcome_of(answer, number_in(answer["location"], "RID") is not None)
        worker.tally.note("add", outcome, code_of(answer) or "status %s" % answer["status"])
        if outcome == "done":
            with worker.tally.lock:
                worker.tally.titles.setdefault(did, []).append(title)
    return step


def copier(did, rcid):
    """Runs the record copy definition over the library's adds (the records a search for "-" finds:
    the titles have it, the copies no code at all), step after step: copying every record, each
    way, would copy the copies again and double the libraries with every run."""
    def step(worker, n):
        shown = worker.visitor.get("page=DBRecordCopyRun&DID=%d&RCID=%d" % (did, rcid))
        given = {"Sel": "text", "Text": "-"}
        form = [[k, given.get(k, v)] for k, v in form_fields(shown["text"], "rr_runform")]
        if ["Sel", "text"] not in form:
            form.append(["Sel", "text"])
        if not form:
            worker.tally.note("copy", outcome_of(shown, False), code_of(shown) or "no run form")
            return
        for _ in range(1000):
            answer = worker.visitor.post(form)
            if code_of(answer) or 'id="rr_count"' not in answer["text"]:
                worker.tally.note("copy", outcome_of(answer, False), code_of(answer) or "no count")
                return
            form = form_fields(answer["text"], "rr_nextform")
            if not form:
                break
        worker.tally.note("copy", "done")
    return step


def relooker(did):
    """Looks every record of the library up again through its relations."""
    def step(worker, n):
        shown = worker.visitor.get("page=DBReLookup&DID=%d" % did)
        form = form_fields(shown["text"], "tv_relookupform")
        if not form:
            # Before the first add there is nothing to look up.
            worker.tally.note("re-lookup", "nothing yet" if not code_of(shown) else outcome_of(shown, False),
                              code_of(shown))
            return
        answer = worker.visitor.post(form)
        worker.tally.note("re-lookup", outcome_of(answer, True), code_of(answer))
    return step


def top_page(post):
    def step(worker, n):
        if post:
            answer = worker.visitor.post({"page": "DBIndex", "CSRFTicket": worker.visitor.ticket()})
        else:
            answer = worker.visitor.get("page=DBIndex")
        worker.tally.note("top page", outcome_of(answer, True), code_of(answer))
    return step


def maker(tally):
    """Makes a library from a CSV file of MAKING_ROWS rows: the upload, then the columns' form."""
    rows = [["m%d" % n, "made"] for n in range(MAKING_ROWS)]

    def step(worker, n):
        answer = upload(worker.visitor, "DBImportCSV", [], "making.csv", csv_bytes(rows))
        if key_of(answer) is None:
            worker.tally.note("making", outcome_of(answer, False), code_of(answer) or "upload refused")
            return
        form = dict(form_fields(worker.visitor.get(answer["location"].split("?", 1)[1])["text"], "tv_importform"))
        form.update({"Name": "Made %d" % n, "Name1": "Title", "Type1": "String", "Name2": "Note", "Type2": "Text"})
        answer = worker.visitor.post(form)
        did = number_in(answer["location"], "Added")
        worker.tally.note("making", outcome_of(answer, did is not None), code_of(answer))
        if did is not None:
            with tally.lock:
                tally.made.append(did)
    return step


def relate(owner, did, other, fids, other_fids, lookup=True):
    """A relation of did to other on code, with other's company looked up into copy (when lookup)."""
    form = {"page": "DBRelationEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "RDID": other,
            "Name": "to %d" % other, "FID": fids["code"], "RFID": other_fids["code"], "Count": "0"}
    if lookup:
        form.update({"Count": "1", "lfid1": fids["copy"], "rlfid1": other_fids["company"]})
    answer = owner.post(form)
    if number_in(answer["location"], "related") is None:
        raise SystemExit("relation not made: %r" % (code_of(answer) or answer["text"][:300]))


def add_manager(manager, did, account):
    """The user of the account made a manager of the library too, on its managers page."""
    text = manager.get("page=DBLibraryManagers&DID=%d" % did)["text"]
    found = re.search(r'name="(\d+)" id="tv_m\d+" value="15"[^>]*></td><td><label for="tv_m\d+">%s</label>' % account, text)
    if found is None:
        raise SystemExit("no box for %s on the managers page" % account)
    answer = manager.post(form_fields(text, "tv_managerform") + [[found.group(1), "15"]])
    if "saved=1" not in answer["location"]:
        raise SystemExit("managers not saved: %r" % (code_of(answer) or answer["text"][:300]))


def copy_definition(owner, source, destination, fids):
    """A record copy of source's company into destination's company: the copies carry no code, so
    that an add's title stays in its own library once however often the copies run."""
    form = form_fields(owner.get("page=DBRecordCopyEdit&DID=%d&DestDID=%d" % (source, destination))["text"],
                       "re_copyform")
    rows = {v: n[len("SrcFID"):] for n, v in form if n.startswith("SrcFID")}
    chosen = {"DestFID" + rows[str(fids[source]["company"])]: str(fids[destination]["company"])}
    answer = owner.post([[n, "copy %d" % destination if n == "Name" else chosen.get(n, v)] for n, v in form])
    rcid = number_in(answer["location"], "saved")
    if rcid is None:
        raise SystemExit("record copy not saved: %r" % (code_of(answer) or answer["text"][:300]))
    return rcid


def main():
    base, program = sys.argv[1], sys.argv[2]
    seconds, clients, case = int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    rounds = int(sys.argv[6]) if len(sys.argv) > 6 else None
    if case not in CASES:
        raise SystemExit("case: one of " + ", ".join(CASES))
    accounts = ["u%03d" % n for n in range(clients + 3)]
    install(base, [("owner", "owner-pw"), ("second", "second-pw")] + [(a, a + "-pw") for a in accounts])
    # A is the owner's, B another manager's: each side's pages run as a user of its own.
    managers = [Visitor(base), Visitor(base)]
    managers[0].login("owner", "owner-pw")
    managers[1].login("second", "second-pw")
    fields = [("code", "String"), ("company", "String"), ("copy", "String")]
    if case in NUMBERED:
        count, relations = NUMBERED[case]
        libraries = [create_library(managers[0], "L%d" % (n + 1), fields) for n in range(count)]
        manager_of = {did: managers[0] for did in libraries}
    else:
        libraries = [create_library(manager, name, fields) for manager, name in zip(managers, ("A", "B"))]
        manager_of = dict(zip(libraries, managers))
    a, b = libraries[:2]
    fids = {did: fields_of(manager_of[did], did) for did in libraries}
    for did in libraries:
        set_rights(manager_of[did], did, "All", ["Read", "Create", "Write"])
    if case in ("relations", "related"):
        relate(manager_of[a], a, b, fids[a], fids[b])
        relate(manager_of[b], b, a, fids[b], fids[a])
    elif case in ("copy-lookup", "top-page"):
        relate(manager_of[b], b, a, fids[b], fids[a])
    elif case in NUMBERED:
        # One lookup field each: a library related to several looks only the first up.
        looked_up = set()
        for source, target in NUMBERED[case][1]:
            did, other = libraries[source], libraries[target]
            relate(managers[0], did, other, fids[did], fids[other], did not in looked_up)
            looked_up.add(did)

    tally = Tally()
    # The code field carries the title: the lookups find nothing, but each one reads the other library.
    title_fid = {did: fids[did]["code"] for did in libraries}
    workers = [Worker(base, accounts[n], tally, adder(libraries, title_fid, n % len(libraries)), rounds)
               for n in range(clients)]
    others = []
    extra = iter(accounts[clients:])

    def manager_worker(account, step):
        return Worker(base, account, tally, step, rounds)

    if case == "relations":
        others.append(manager_worker("owner", relooker(a)))
    elif case == "copies":
        # Each copy's maker may change the design of its destination, as the copy page asks.
        add_manager(managers[1], b, "owner")
        add_manager(managers[0], a, "second")
        others.append(manager_worker("owner", copier(a, copy_definition(managers[0], a, b, fids))))
        others.append(manager_worker("second", copier(b, copy_definition(managers[1], b, a, fids))))
    elif case == "copy-idle":
        # Defined by B's manager, who may change A's design too; nobody runs it.
        add_manager(managers[0], a, "second")
        copy_definition(managers[1], b, a, fids)
    elif case == "copy-lookup":
        add_manager(managers[1], b, "owner")
        others.append(manager_worker("owner", copier(a, copy_definition(managers[0], a, b, fids))))
    elif case in ("top-page", "top-post", "csv-making"):
        others += [Worker(base, next(extra), tally, top_page(case == "top-post"), rounds) for _ in range(2)]
        if case == "csv-making":
            making = manager_worker("owner", maker(tally))
            making.rounds = None if rounds is None else 2
            others.append(making)
    everyone = workers + others
    for worker in everyone:
        worker.login()
    start = time.monotonic()
    for worker in everyone:
        worker.until = start + seconds
        worker.start()
    for worker in everyone:
        worker.join()
    elapsed = time.monotonic() - start

    lost = []
    for did in libraries:
        stored = stored_titles(program, [did])
        lost += ["%s in %d" % (t, did) for t in tally.titles.get(did, []) if stored.get(t, 0) != 1]
    for did in tally.made:
        stored = stored_titles(program, [did])
        missing = sum(1 for n in range(MAKING_ROWS) if stored.get("m%d" % n, 0) != 1)
        if missing:
            lost.append("%d rows of made library %d" % (missing, did))
    done = tally.count("add", "done")
    busy = tally.count(outcome="busy")
    rate = done / elapsed
    print("%s: %d clients, %.0f s" % (case, clients, elapsed))
    for kind in sorted({k for k, _ in tally.counts}):
        outcomes = sorted((o, n) for (k, o), n in tally.counts.items() if k == kind)
        print("  %-9s %s" % (kind, ", ".join("%d %s" % (n, o) for o, n in outcomes)))
    print("adds done: %d, %.1f a second" % (done, rate))
    print("requests: %d, median %.0f ms, p99 %.0f ms, slowest %.2f s" % (
        len(tally.latencies), 1000 * percentile(tally.latencies, 0.5), 1000 * percentile(tally.latencies, 0.99),
        tally.longest))
    print("busy answers: %d of %d" % (busy, tally.count()))
    print("answered but not stored exactly once: %d" % len(lost))
    for text in tally.refusals + lost[:20]:
        print("  ", text)
    print(line("related load %s: adds per second" % case, rate, 0, "req/s", "-"))
    print(line("related load %s: slowest request" % case, 1000 * tally.longest, 1000 * LIMIT, "ms", "<=1"))
    refused = tally.count(outcome="refused")
    ok = not lost and busy == 0 and refused == 0 and tally.longest <= LIMIT and done > 0
    print("ok" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
