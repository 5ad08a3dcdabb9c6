"""Many users at once through lighttpd, for a bounded number of requests: CLIENTS clients, each
a user of its own, add, edit and comment records of one library and read its pages, STEPS steps
each (bench/write_load.py's clients, without its timer and its import). Afterwards every add
that was answered as done is stored exactly once, no answer was a refusal other than busy, and
the next request of a fresh visitor, an add, is answered and stored.

    soak_http.py BASE_URL PROGRAM_DIR CLIENTS STEPS

Prints the tally per kind and "ok", or what failed, and exits 0 or 1.
"""
import os
import sys
import time

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "bench"))
sys.path.insert(0, here)
from field_pages_http import expect, failures  # noqa: E402
from write_load import MIX, Client, Tally, clients_of, set_up, stored_titles  # noqa: E402


def main():
    base, program, clients, steps = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    owner, did, title_fid, note_fid, accounts = set_up(base, clients)
    tally = Tally()
    workers = clients_of(base, accounts, did, title_fid, note_fid, tally)
    for worker in workers:
        worker.steps = steps
        worker.start()
    for worker in workers:
        worker.join()
    for kind, _ in MIX:
        print("%-8s %s" % (kind, ", ".join("%d %s" % (tally.counts.get((kind, o), 0), o)
                                           for o in ("done", "busy", "refused"))))
    expect(not tally.refusals, "refused: %r" % tally.refusals)
    expect(tally.added_titles, "no add was answered")

    # The next visitor's add, after all of them.
    after = Tally()
    Client(base, accounts[0], did, title_fid, note_fid, after, time.monotonic() + 1e9, len(accounts)).add()
    expect(after.counts.get(("add", "done")) == 1, "the add after the soak was not answered: %r" % after.refusals)

    titles = stored_titles(program, [did])
    lost = [t for t in tally.added_titles + after.added_titles if titles.get(t, 0) != 1]
    expect(not lost, "answered adds not stored exactly once: %r" % lost[:20])
    print("%d adds answered, %d stored" % (len(tally.added_titles) + len(after.added_titles),
                                           len(tally.added_titles) + len(after.added_titles) - len(lost)))
    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
