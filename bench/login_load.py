#!/usr/bin/env python3
"""A team's morning through lighttpd: CLIENTS clients of USERS users (client n is user n mod
USERS) log in and then, in a loop, open the library's add form and post it with one text field,
for SECONDS seconds. With "before" every client logs in before the adds begin; with "during" the
first USERS clients log in first and begin adding, and each other client logs in as it starts,
spread over the first seconds, while the others add.

    login_load.py BASE_URL PROGRAM_DIR SECONDS CLIENTS USERS before|during [ROUNDS]

ROUNDS (default: none) ends each client after that many adds instead of at the time, for the
test (tests/e2e/login_load_http.py). Every answer is classed: done, busy (102), logged out (an
answer of a client that had logged in, but given as to a guest: the login page, or a post
refused as a guest's) or refused. Afterwards the library is read back with `db -csv -l`: every
add answered as done must be stored exactly once.

Prints the adds per second, the slowest request, the busy answers by kind and the clients left
logged out, and the summary's result lines; exits 1 when an answered add is not stored once, a
client was left logged out or a login did not take.
"""
import os
import sys
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, here)
from field_pages_http import Visitor, code_of, form_fields, number_in  # noqa: E402
from results import line  # noqa: E402
from write_load import percentile, set_up, stored_titles  # noqa: E402

BUSY = "102"
# The header a page carries when it was made for a guest (a logged-in user's carries
# X-Torvik-User instead).
GUEST_HEADER = "X-TorvikLogin"


class TimedVisitor(Visitor):
    """A Visitor that times every request and notes whether its answer was made for a guest."""

    def __init__(self, base, tally):
        super().__init__(base)
        self.tally = tally

    def request(self, query=None, fields=None):
        start = time.monotonic()
        data = None
        if fields is not None:
            data = urllib.parse.urlencode([(k, str(v).encode("cp932", "surrogateescape")) for k, v in fields]).encode()
        try:
            response = self.opener.open(urllib.request.Request(self.base + ("?" + query if query else ""), data=data),
                                        timeout=300)
        except urllib.error.HTTPError as error:
            response = error
        raw = response.read()
        seconds = time.monotonic() - start
        self.tally.slowest(seconds)
        return {"status": response.status, "location": response.headers.get("Location", ""),
                "error": response.headers.get("X-Torvik-Error", ""), "text": raw.decode("cp932", "replace"),
                "guest": response.headers.get(GUEST_HEADER) is not None, "seconds": seconds}


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {}  # (kind, outcome) -> count
        self.titles = []  # the titles of the adds answered as done
        self.longest = 0.0
        self.latencies = []
        self.refusals = []
        self.logged_out = set()  # clients answered as a guest after their login
        self.logins_failed = []

    def slowest(self, seconds):
        with self.lock:
            self.longest = max(self.longest, seconds)
            self.latencies.append(seconds)

    def note(self, kind, outcome, detail=""):
        with self.lock:
            self.counts[(kind, outcome)] = self.counts.get((kind, outcome), 0) + 1
            if outcome == "refused" and len(self.refusals) < 20:
                self.refusals.append("%s: %s" % (kind, detail))

    def count(self, kind=None, outcome=None):
        return sum(n for (k, o), n in self.counts.items() if kind in (None, k) and outcome in (None, o))


def classed(answer, done):
    code = code_of(answer)
    if done and not code:
        return "done"
    if code == BUSY:
        return "busy"
    if answer["guest"]:
        return "logged out"
    return "refused"


class Client(threading.Thread):
    def __init__(self, base, index, account, did, title_fid, tally, start_at, until, rounds):
        super().__init__(daemon=True)
        self.visitor = TimedVisitor(base, tally)
        self.index, self.account, self.did, self.title_fid = index, account, did, title_fid
        self.tally, self.start_at, self.until, self.rounds = tally, start_at, until, rounds
        self.logged_in = False
        self.made = 0

    def login(self):
        # A login answered busy is asked again, as a user would, and counted as busy.
        while True:
            shown = self.visitor.get("page=DBLogin")
            ticket = [value for name, value in form_fields(shown["text"], "DBLogin") if name == "CSRFTicket"]
            if code_of(shown) == BUSY or not ticket:
                self.tally.note("login", "busy" if code_of(shown) == BUSY else "refused", "form: " + code_of(shown))
                if code_of(shown) != BUSY:
                    return
                continue
            answer = self.visitor.post({"page": "DBIndex", "_System": "Login", "_Login": "1", "_Account": self.account,
                                        "Password": self.account + "-pw", "CSRFTicket": ticket[0]})
            outcome = "done" if not answer["guest"] and not code_of(answer) else classed(answer, False)
            self.tally.note("login", outcome, code_of(answer))
            if outcome == "done":
                self.logged_in = True
                return
            if outcome != "busy":
                with self.tally.lock:
                    self.tally.logins_failed.append("%s: %s" % (self.account, code_of(answer) or "answered as a guest"))
                return

    def add(self):
        shown = self.visitor.get("page=DBRecordEdit&DID=%d" % self.did)
        form = form_fields(shown["text"], "tv_recordform")
        if not form:
            self.noted("form", classed(shown, False), shown)
            return
        self.made += 1
        title = "c%d-%d" % (self.index, self.made)
        answer = self.visitor.post([[name, title if name == str(self.title_fid) else value] for name, value in form])
        rid = number_in(answer["location"], "RID")
        outcome = classed(answer, rid is not None)
        if outcome == "done":
            with self.tally.lock:
                self.tally.titles.append(title)
        elif outcome == "busy" and not form_fields(answer["text"], "tv_recordform"):
            # A post answered busy shows its form again, as typed, or is refused whole (counted
            # apart: nothing of it may be stored).
            outcome = "busy without the form"
        self.noted("add", outcome, answer)

    def noted(self, kind, outcome, answer):
        self.tally.note(kind, outcome, code_of(answer) or "status %s" % answer["status"])
        if outcome == "logged out":
            with self.tally.lock:
                self.tally.logged_out.add(self.index)

    def run(self):
        time.sleep(max(0.0, self.start_at - time.monotonic()))
        try:
            self.login()
        except Exception as error:
            self.tally.note("login", "refused", repr(error))
        if not self.logged_in:
            return
        taken = 0
        while (self.rounds is None and time.monotonic() < self.until) or (self.rounds is not None and taken < self.rounds):
            taken += 1
            try:
                self.add()
            except Exception as error:  # a broken connection counts as a refusal
                self.tally.note("add", "refused", repr(error))


def main():
    base, program = sys.argv[1], sys.argv[2]
    seconds, clients, users, when = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
    rounds = int(sys.argv[7]) if len(sys.argv) > 7 else None
    owner, did, title_fid, _, accounts = set_up(base, users)
    tally = Tally()
    now = time.monotonic()
    workers = [Client(base, n, accounts[n % users], did, title_fid, tally, now, now + 1e9, rounds) for n in range(clients)]
    early = workers if when == "before" else workers[:users]
    for worker in early:
        worker.login()
    start = time.monotonic()
    # The others start one after the other over the first part of the run, each logging in then.
    spread = min(5.0, seconds / 4.0)
    late = workers[len(early):]
    for n, worker in enumerate(late):
        worker.start_at = start + spread * n / max(1, len(late))
    for worker in workers:
        worker.until = start + seconds
        if worker.logged_in or worker in late:
            worker.start()
    for worker in workers:
        if worker.is_alive() or worker.ident is not None:
            worker.join()
    elapsed = time.monotonic() - start

    titles = stored_titles(program, [did])
    lost = [t for t in tally.titles if titles.get(t, 0) != 1]
    done = tally.count("add", "done")
    rate = done / elapsed
    print("%d clients of %d users, logins %s, %.0f s" % (clients, users, when, elapsed))
    for kind in ("login", "form", "add"):
        outcomes = sorted((o, n) for (k, o), n in tally.counts.items() if k == kind)
        print("  %-6s %s" % (kind, ", ".join("%d %s" % (n, o) for o, n in outcomes) or "none"))
    print("adds done: %d, %.1f a second" % (done, rate))
    print("requests: %d, median %.0f ms, p99 %.0f ms, slowest %.2f s" % (
        len(tally.latencies), 1000 * percentile(tally.latencies, 0.5), 1000 * percentile(tally.latencies, 0.99),
        tally.longest))
    print("busy answers: %d of %d (%.2f%%), %d to a login" % (
        tally.count(outcome="busy") + tally.count(outcome="busy without the form"), tally.count(),
        100.0 * (tally.count(outcome="busy") + tally.count(outcome="busy without the form")) / max(1, tally.count()),
        tally.count("login", "busy")))
    print("clients left logged out: %d; logins that did not take: %d" % (len(tally.logged_out), len(tally.logins_failed)))
    print("answered adds not stored exactly once: %d of %d" % (len(lost), len(tally.titles)))
    for text in tally.refusals + tally.logins_failed:
        print("  refused:", text)
    name = "login load %s, %d clients" % (when, clients)
    print(line(name + ": adds per second", rate, 0, "req/s", "-"))
    print(line(name + ": slowest request", 1000 * tally.longest, 10000, "ms", "<=1"))
    ok = not lost and not tally.logged_out and not tally.logins_failed and tally.titles
    print("ok" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
