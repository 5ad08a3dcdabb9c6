#!/usr/bin/env python3
"""Clients adding to one library through lighttpd while the board of waits' folder (tva/waits)
holds what the program did not put there: CLIENTS clients, each a user of its own logged in, add
records to the same library for SECONDS seconds. CASE says what the folder holds first:

    fifo  a FIFO named as a claim is, among the claims
    link  the folder is a symbolic link to another folder with two ordinary files (one named as
          a claim is)

    wait_board_load_http.py BASE_URL PROGRAM_DIR SECONDS CLIENTS CASE

Prints the adds answered (done, busy, refused) and the slowest answer. Exits 1 when an add went
unanswered or took 10 s (the waiting line's limit) or more, when none was done, when one was
refused other than busy, or when the other folder's files changed or the FIFO went.
"""
import os
import sys
import threading
import time

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "bench"))
sys.path.insert(0, here)
from write_load import Tally, clients_of, set_up  # noqa: E402

LIMIT = 10.0
# What the other folder holds, by name: a file a board that follows the link would take for a
# dead claim, and an ordinary one.
OTHER_FILES = {"4242-1a2b": b"arrival 1\n", "notes.txt": b"kept by the administrator\n"}


def surround(program, case):
    """Lays out tva/waits for case; answers the check of what must still be there afterwards."""
    board = os.path.join(program, "tva", "waits")
    os.makedirs(os.path.join(program, "tva"), exist_ok=True)
    if case == "fifo":
        os.makedirs(board, exist_ok=True)
        fifo = os.path.join(board, "4242-1a2b")
        os.mkfifo(fifo)
        return lambda: [] if os.path.exists(fifo) else ["the FIFO is gone"]
    if case == "link":
        other = os.path.join(program, "elsewhere")
        os.makedirs(other)
        for name, data in OTHER_FILES.items():
            with open(os.path.join(other, name), "wb") as f:
                f.write(data)
        if os.path.isdir(board) and not os.path.islink(board):
            os.rmdir(board)
        os.symlink(other, board)

        def check():
            found = {}
            for name in os.listdir(other):
                with open(os.path.join(other, name), "rb") as f:
                    found[name] = f.read()
            return [] if found == OTHER_FILES else ["the other folder changed: %r" % sorted(found)]
        return check
    raise SystemExit("case is fifo or link, not %s" % case)


def main():
    base, program = sys.argv[1], sys.argv[2]
    seconds, clients, case = int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    _, did, title_fid, note_fid, accounts = set_up(base, clients)
    check = surround(program, case)
    tally = Tally()
    workers = clients_of(base, accounts, did, title_fid, note_fid, tally)
    slowest = [0.0]
    failures = []
    lock = threading.Lock()
    until = time.monotonic() + seconds

    def adding(worker):
        while time.monotonic() < until:
            start = time.monotonic()
            try:
                worker.add()
            except Exception as error:  # a broken connection or no answer
                with lock:
                    failures.append("an add unanswered: %r" % error)
            took = time.monotonic() - start
            with lock:
                slowest[0] = max(slowest[0], took)

    threads = [threading.Thread(target=adding, args=(worker,), daemon=True) for worker in workers]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    done, busy, refused = (tally.counts.get(("add", o), 0) for o in ("done", "busy", "refused"))
    print("%s: %d adds done, %d busy, %d refused; slowest answer %.1f s" % (case, done, busy, refused, slowest[0]))
    failures += check()
    if slowest[0] >= LIMIT:
        failures.append("an add took %.1f s" % slowest[0])
    if done == 0:
        failures.append("no add done")
    if refused:
        failures.append("refused: %s" % tally.refusals[:5])
    for failure in failures[:20]:
        print("FAILED:", failure)
    raise SystemExit(1 if failures else 0)


if __name__ == "__main__":
    main()
