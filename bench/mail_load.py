#!/usr/bin/env python3
"""Ordinary adds beside a slow mail server, through lighttpd, with stand-ins for the mail servers
on loopback. Libraries A and B (a title field each), CLIENTS_A clients of users of their own
adding to A (the add form, then its post) and CLIENTS_B adding to B, and beside them the owner
making libraries from a CSV file, one after the other, for SECONDS seconds a phase. The CASE:

    notify   an SMTP stand-in answers each message after DELAY seconds (default 2); A mails a
             condition on every add. A first phase with A's notification off, a second with it
             on: an add of A may wait for its own mail, nothing else waits for it.
    import   a POP3 stand-in answers each RETR after DELAY seconds (default 3); A imports its
             mail box (MAILS mails, default 5) through the receive page, pressed by a second
             manager of A once during the phase (and once more after it: nothing new). One
             phase.

    mail_load.py BASE_URL PROGRAM_DIR CASE SECONDS [CLIENTS_A CLIENTS_B DELAY MAILS]

Every answer is classed as done, busy (102) or refused. Afterwards each library is read back with
`db -csv -l`: every add answered as done is stored exactly once; with notify, the stand-in received
one mail for each add of A in the second phase, each once; with import, each mail is one record of
A. Prints the adds per second of each library, the add forms' times and the slowest request per
kind, and the summary's result lines; exits 1 when an answer was busy or refused, a request other
than the import's own took 10 s or more, something was not stored or mailed once, or (notify) B's
adds fell below half their rate without the notification or A's add forms came out more than
twice as slow (plus a second) as without it.
"""
import email
import email.parser
import os
import socket
import sys
import threading
import time

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, here)
from field_pages_http import Visitor, code_of, create_library, form_fields, install, number_in  # noqa: E402
from gate_table_http import set_rights  # noqa: E402
from mail_record_pages_http import option_of  # noqa: E402
from page_setups_http import draft_key, field_ids, mail_server, posted  # noqa: E402
from related_load import Tally as RelatedTally, Worker, add_manager, maker, outcome_of  # noqa: E402
from results import line  # noqa: E402
from write_load import percentile, stored_titles  # noqa: E402

LIMIT = 10.0  # seconds: the store's wait; no ordinary request may come near it


class Tally(RelatedTally):
    """related_load's tally, with each request's time kept by kind."""

    def __init__(self):
        super().__init__()
        self.times = {}  # kind -> seconds of each request

    def timed(self, kind, seconds):
        with self.lock:
            self.times.setdefault(kind, []).append(seconds)


class Stand(threading.Thread):
    """A line server on 127.0.0.1 answering each connection on a thread of its own."""

    def __init__(self):
        super().__init__(daemon=True)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.stopped = False
        self.lock = threading.Lock()

    def run(self):
        while not self.stopped:
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            threading.Thread(target=self.serve_safely, args=(conn,), daemon=True).start()

    def serve_safely(self, conn):
        try:
            with conn:
                conn.settimeout(120)
                self.serve(conn, conn.makefile("rb"))
        except OSError:
            pass

    def stop(self):
        self.stopped = True
        self.join()
        self.listener.close()


class SlowSmtp(Stand):
    """Takes every message and answers its final dot after delay seconds; keeps the notification
    identifier of each message."""

    def __init__(self, delay):
        super().__init__()
        self.delay = delay
        self.ids = []

    def serve(self, conn, reader):
        conn.sendall(b"220 stand-in ready\r\n")
        while True:
            line = reader.readline()
            if not line:
                return
            verb = line[:4].upper()
            if verb in (b"EHLO", b"HELO"):
                conn.sendall(b"250 stand-in\r\n")
            elif verb == b"DATA":
                conn.sendall(b"354 go ahead\r\n")
                data = b""
                while True:
                    part = reader.readline()
                    if not part or part == b".\r\n":
                        break
                    data += part
                time.sleep(self.delay)
                message = email.parser.BytesParser().parsebytes(data, headersonly=True)
                with self.lock:
                    self.ids.append(message.get("X-Torvik-Notify-App-UniqueID", "?"))
                conn.sendall(b"250 queued\r\n")
            elif verb == b"QUIT":
                conn.sendall(b"221 bye\r\n")
                return
            else:
                conn.sendall(b"250 ok\r\n")


class SlowPop3(Stand):
    """One mail box of the given mails (UIDs m0, m1, ...), any log-in taken; each RETR answered
    after delay seconds; deletions done at QUIT."""

    def __init__(self, mails, delay):
        super().__init__()
        self.mails = [(("m%d" % n), text) for n, text in enumerate(mails)]
        self.delay = delay
        self.retrieved = 0

    def serve(self, conn, reader):
        with self.lock:
            box = list(self.mails)
        deleted = set()
        conn.sendall(b"+OK stand-in ready\r\n")

        def listing(rows):
            conn.sendall(b"+OK\r\n" + b"".join(b"%d %s\r\n" % (n, r) for n, r in rows) + b".\r\n")

        def message(argument, head_only):
            n = int(argument)
            text = box[n - 1][1].encode()
            if head_only:
                text = text.split(b"\r\n\r\n", 1)[0] + b"\r\n\r\n"
            conn.sendall(b"+OK\r\n" + text.replace(b"\r\n.", b"\r\n..") + b".\r\n")

        while True:
            line = reader.readline()
            if not line:
                return
            words = line.strip().split()
            verb = words[0].upper() if words else b""
            if verb in (b"USER", b"PASS", b"NOOP", b"RSET"):
                conn.sendall(b"+OK\r\n")
            elif verb == b"STAT":
                conn.sendall(b"+OK %d %d\r\n" % (len(box), sum(len(t) for _, t in box)))
            elif verb == b"UIDL":
                listing([(n, u.encode()) for n, (u, _) in enumerate(box, 1)])
            elif verb == b"LIST":
                listing([(n, b"%d" % len(t)) for n, (_, t) in enumerate(box, 1)])
            elif verb == b"TOP":
                message(words[1], True)
            elif verb == b"RETR":
                time.sleep(self.delay)
                with self.lock:
                    self.retrieved += 1
                message(words[1], False)
            elif verb == b"DELE":
                deleted.add(box[int(words[1]) - 1][0])
                conn.sendall(b"+OK\r\n")
            elif verb == b"QUIT":
                with self.lock:
                    self.mails = [m for m in self.mails if m[0] not in deleted]
                conn.sendall(b"+OK bye\r\n")
                return
            else:
                conn.sendall(b"-ERR\r\n")


def adder(did, fid, name, phase):
    """Adds to one library: the add form, then its post; each timed by its kind. The titles name
    the phase, so that each phase's adds are told apart."""
    def step(worker, n):
        shown = worker.visitor.get("page=DBRecordEdit&DID=%d" % did)
        worker.tally.timed("form " + name, shown["seconds"])
        form = form_fields(shown["text"], "tv_recordform")
        if not form:
            worker.tally.note("form " + name, outcome_of(shown, False), code_of(shown) or "status %s" % shown["status"])
            return
        title = "%s%d-%s-%d" % (name, phase, worker.account, n)
        answer = worker.visitor.post([[k, title if k == str(fid) else v] for k, v in form])
        worker.tally.timed("add " + name, answer["seconds"])
        outcome = outcome_of(answer, number_in(answer["location"], "RID") is not None)
        worker.tally.note("add " + name, outcome, code_of(answer) or "status %s" % answer["status"])
        if outcome == "done":
            with worker.tally.lock:
                worker.tally.titles.setdefault(did, []).append(title)
    return step


def receiver(did, expected):
    """Presses 受信 on A's receive page once; the tally keeps what it said it added."""
    def step(worker, n):
        page = worker.visitor.get("page=DBMailRecordReceive&DID=%d" % did)
        form = form_fields(page["text"], "mr_receiveform")
        if not form:
            worker.tally.note("receive", outcome_of(page, False), code_of(page) or "no receive form")
            return
        answer = worker.visitor.post(form)
        worker.tally.timed("receive", answer["seconds"])
        worker.tally.note("receive", outcome_of(answer, 'id="mr_added"' in answer["text"]), code_of(answer))
    return step


def notify_on_add(owner, did, fid, on):
    """A's condition on "added" to a@example.com, made once; the library's switch set to on."""
    listing = owner.get("page=DBNotificationList&DID=%d" % did)["text"]
    if "added-mail" not in listing:
        edit = "page=DBNotificationEdit&DID=%d" % did
        changes = {"Name": "added-mail", "Type": "1", "Subject": "[%L] %E No.%R", "MailFooter": "--"}
        extra = [["Event", "1"], ["Record", "1"], ["NewAddress", "a@example.com"], ["AFID", fid], ["op", "draft"]]
        started = posted(owner, form_fields(owner.get(edit)["text"], "ne_form"), changes, extra, "condition", "SSID=")
        draft = edit + "&SSID=" + draft_key(started)
        posted(owner, form_fields(owner.get(draft)["text"], "ne_form"), {}, [["op", "save"]], "condition", "saved=")
        listing = owner.get("page=DBNotificationList&DID=%d" % did)["text"]
    form = [f for f in form_fields(listing, "nl_switchform") if f[0] != "Notify"]
    posted(owner, form, {}, [["Notify", "on"]] if on else [], "notification switch", "switched=1")


def import_settings(owner, did, port):
    """A's mail import from the stand-in's box, the subject into the title, switched on."""
    setting = "page=DBMailRecordSetting&DID=%d" % did
    started = posted(owner, form_fields(owner.get(setting)["text"], "mr_start"), {}, what="import draft", mark="SSID=")
    draft = setting + "&SSID=" + draft_key(started)
    posted(owner, form_fields(owner.get(draft)["text"], "mr_server"),
           {"POP3Server": "127.0.0.1", "POP3port": str(port), "POP3Account": "box", "POP3Password": "box-pw"},
           [["IsValid", "1"]], what="import server", mark="done=server")
    page = owner.get(draft)["text"]
    posted(owner, form_fields(page, "mr_header"), {"SubjectFID": option_of(page, "SubjectFID", "Title")},
           what="import header", mark="done=header")
    posted(owner, form_fields(owner.get(draft)["text"], "mr_save"), {}, what="import save", mark="saved=1")


def run_phase(base, accounts, tally, steps, seconds):
    workers = [Worker(base, account, tally, step, None) for account, step in zip(accounts, steps)]
    for worker in workers:
        worker.login()
    start = time.monotonic()
    for worker in workers:
        worker.until = start + seconds
        worker.start()
    return workers, start


def finish_phase(workers, start):
    for worker in workers:
        worker.join()
    return time.monotonic() - start


def report(name, tally, elapsed, libraries):
    print("%s: %.0f s" % (name, elapsed))
    for kind in sorted({k for k, _ in tally.counts} | set(tally.times)):
        outcomes = sorted((o, n) for (k, o), n in tally.counts.items() if k == kind)
        times = tally.times.get(kind, [])
        print("  %-9s %s; median %.0f ms, slowest %.2f s" % (
            kind, ", ".join("%d %s" % (n, o) for o, n in outcomes), 1000 * percentile(times, 0.5),
            max(times) if times else 0.0))
    print("  slowest of all requests: %.2f s" % tally.longest)
    rates = {}
    for label in libraries:
        rates[label] = tally.count("add " + label, "done") / elapsed
        print("  adds to %s: %.1f a second" % (label, rates[label]))
    return rates


def slowest_ordinary(tally):
    return max((max(t) for k, t in tally.times.items() if k != "receive" and t), default=0.0)


def problems_of(tally, program, libraries):
    """What broke the rules in a phase: busy or refused answers, requests near the wait's limit,
    adds not stored once."""
    found = ["%d busy answers" % tally.count(outcome="busy")] if tally.count(outcome="busy") else []
    if tally.count(outcome="refused"):
        found.append("%d refused answers" % tally.count(outcome="refused"))
    found += tally.refusals[:20]
    if slowest_ordinary(tally) >= LIMIT:
        found.append("a request took %.1f s" % slowest_ordinary(tally))
    for did in libraries:
        stored = stored_titles(program, [did])
        found += ["%s not stored once in %d" % (t, did) for t in tally.titles.get(did, []) if stored.get(t, 0) != 1]
    return found


def main():
    base, program, case, seconds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    clients_a = int(sys.argv[5]) if len(sys.argv) > 5 else 12
    clients_b = int(sys.argv[6]) if len(sys.argv) > 6 else 4
    delay = float(sys.argv[7]) if len(sys.argv) > 7 else (2.0 if case == "notify" else 3.0)
    mails = int(sys.argv[8]) if len(sys.argv) > 8 else 5
    if case not in ("notify", "import"):
        raise SystemExit("case: notify or import")
    accounts = ["u%03d" % n for n in range(clients_a + clients_b)]
    install(base, [("owner", "owner-pw"), ("presser", "presser-pw")] + [(a, a + "-pw") for a in accounts])
    stand = SlowSmtp(delay) if case == "notify" else SlowPop3(
        ["From: sender%d@example.com\r\nSubject: mail-%d\r\nDate: Mon, 14 Dec 2026 09:00:00 +0900\r\n"
         "Content-Type: text/plain; charset=us-ascii\r\n\r\nbody %d\r\n" % (n, n, n) for n in range(mails)], delay)
    stand.start()
    owner = Visitor(base)
    owner.login("owner", "owner-pw")
    libraries = {label: create_library(owner, label, [("Title", "String")]) for label in ("A", "B")}
    fids = {}
    for label, did in libraries.items():
        set_rights(owner, did, "All", ["Read", "Create", "Write"])
        fids[label] = field_ids(owner, did)["Title"]
    a, b = libraries["A"], libraries["B"]

    def steps(tally, phase):
        out = [adder(a, fids["A"], "A", phase)] * clients_a + [adder(b, fids["B"], "B", phase)] * clients_b
        make = maker(tally)

        def making(worker, n):
            # The libraries of each phase under names of their own.
            make(worker, 1000 * phase + n)
        return out, making

    failed = []
    if case == "notify":
        mail_server(base, str(stand.port))
        phases = {}
        for on in (False, True):
            notify_on_add(owner, a, fids["A"], on)
            tally = Tally()
            adds, making = steps(tally, int(on))
            workers, start = run_phase(base, accounts + ["owner"], tally, adds + [making], seconds)
            elapsed = finish_phase(workers, start)
            name = "with the notification" if on else "without the notification"
            phases[on] = (tally, report(name, tally, elapsed, ("A", "B")))
            failed += ["%s: %s" % (name, p) for p in problems_of(tally, program, libraries.values())]
        notified = phases[True][0].count("add A", "done")
        with stand.lock:
            ids = list(stand.ids)
        twice = len(ids) - len(set(ids))
        print("mails received: %d for %d adds of A with the notification, %d twice" % (len(ids), notified, twice))
        if len(ids) != notified or twice:
            failed.append("%d mails for %d adds, %d twice" % (len(ids), notified, twice))
        rate_off, rate_on = phases[False][1]["B"], phases[True][1]["B"]
        form_off = percentile(phases[False][0].times.get("form A", []), 0.5)
        form_on = percentile(phases[True][0].times.get("form A", []), 0.5)
        print(line("mail load notify: B's adds with A notified, share of those without", rate_on / max(rate_off, 1e-9),
                   0.5, "ratio", ">=1"))
        print(line("mail load notify: A's add form, median", 1000 * form_on, 1000 * form_off, "ms", "-"))
        print(line("mail load notify: slowest ordinary request", 1000 * slowest_ordinary(phases[True][0]),
                   1000 * LIMIT, "ms", "<=1"))
        if rate_on < 0.5 * rate_off:
            failed.append("B's adds fell to %.1f a second from %.1f" % (rate_on, rate_off))
        if form_on > 2 * form_off + 1.0:
            failed.append("A's add form took %.2f s (median) against %.2f s" % (form_on, form_off))
    else:
        import_settings(owner, a, stand.port)
        # A second manager of A imports: the owner's own library making beside it is another
        # user's request. (Two requests of one user meet in that user's own store, which a making
        # takes again late; that circle is the making's, whatever else the user runs.)
        add_manager(owner, a, "presser")
        tally = Tally()
        adds, making = steps(tally, 0)
        # The import is pressed once the load runs, by a visitor of the owner's own, logged in
        # before it as every client is.
        pressing = Worker(base, "presser", tally, receiver(a, mails), 1)
        pressing.login()
        workers, start = run_phase(base, accounts + ["owner"], tally, adds + [making], seconds)
        time.sleep(min(2.0, seconds / 4))
        pressing.start()
        pressing.join()
        elapsed = finish_phase(workers, start)
        report("import beside the load", tally, elapsed, ("A", "B"))
        failed += problems_of(tally, program, libraries.values())
        pressing.run()
        stored = stored_titles(program, [a])
        once = sum(1 for n in range(mails) if stored.get("mail-%d" % n, 0) == 1)
        with stand.lock:
            left = len(stand.mails)
        receive_times = tally.times.get("receive", [])
        print("mails: %d of %d one record each, %d left on the server, receive took %s s" % (
            once, mails, left, ", ".join("%.1f" % t for t in receive_times)))
        print(line("mail load import: slowest ordinary request", 1000 * slowest_ordinary(tally), 1000 * LIMIT, "ms",
                   "<=1"))
        if once != mails or left:
            failed.append("%d of %d mails one record, %d left on the server" % (once, mails, left))
        if tally.count("receive", "done") != 2:
            failed.append("the receive page did not answer twice as done")
    stand.stop()
    for text in failed:
        print("  ", text)
    print("ok" if not failed else "FAILED")
    return 0 if not failed else 1


if __name__ == "__main__":
    sys.exit(main())
