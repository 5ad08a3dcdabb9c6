"""A record copy run whose second step is killed inside its commit, through lighttpd with the
test build of `db`, at each store's sync and a spread of its other commit steps in turn (a new run each time, over the same
25 records with an attachment each, ten files a step): the destination's records and the note
of the step commit before the source's mark, so the record list and the top page say a count
that the destination holds (10 or 20, never more than it has), the words' link finishes the run,
and afterwards every source record is in the destination once more per run, nothing is said,
and the log's last line of the destination says 25.

    record_copy_killed_http.py BASE_URL PROGRAM_DIR

PROGRAM_DIR holds the control files of the test build (written and removed here, nothing else).
Prints "ok", or what failed, and exits 0 or 1.
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from commit_cut_http import Program  # noqa: E402
from field_pages_http import expect, failures  # noqa: E402
from record_copy_stopped_http import finish, finished_once, first_step, names_in, prepare, said  # noqa: E402


def main():
    base, root = sys.argv[1:3]
    owner, src, dest, title, rcid = prepare(base, "hanako", "hana-pw")
    program = Program(root)

    # The commit steps of a second step's request, learnt from one that is not cut.
    _, _, second = first_step(owner, src, rcid)
    program.cut_next_at(-1)
    owner.post(second)
    names = program.steps()
    expect(names.count("synced") >= 2, "the second step committed %d stores, not both" % names.count("synced"))
    words = said(owner, src)
    for _, link in words.values():
        finish(owner, link, "the uncut run")
    runs = 1
    seen = set()
    # Cut by name, which the number of a commit's writes does not move: the first step, each
    # store's data on disk before its commit is marked done ("synced"), each mirror's update, the
    # attachments put in place, and the last step of all.
    cuts = ["file-journal 1", "write 1", "file-action 1", "file-journal-done 1", "status %d" % names.count("status")]
    cuts += ["%s %d" % (name, k) for name in ("synced", "mirror-begin") for k in range(1, names.count(name) + 1)]
    for cut in cuts:
        what = "killed before %s" % cut
        _, count, second = first_step(owner, src, rcid)
        expect(count == 10 and second, "%s: the first step copied %r" % (what, count))
        program.cut_next_at(cut)
        answer = owner.post(second)
        if not program.taken():
            os.remove(os.path.join(root, "commit-cut"))
        runs += 1
        held = len(names_in(owner, dest, title)) - 25 * (runs - 1)
        words = said(owner, src)
        counts = [c for c, _ in words.values()]
        stepped = re.search(r'<span id="rr_count">(\d+)</span>', answer.get("text", ""))
        expect(stepped is None, "%s: the step answered %s" % (what, stepped.group(1) if stepped else ""))
        expect(held in (10, 20) and len(counts) == 1 and counts[0] in (10, 20) and counts[0] <= held,
               "%s: the destination holds %d of this run, the pages say %r" % (what, held, counts))
        seen.add((counts[0] if counts else None, held))
        for _, link in words.values():
            shown, _ = finish(owner, link, what)
            expect(shown[-1:] == [25], "%s: the finish shows %r" % (what, shown))
        finished_once(owner, src, dest, title, runs, what)
    # Cut before the destination's commit, between the two stores' commits, and after both.
    expect({(10, 10), (10, 20), (20, 20)} <= seen, "the cuts met only %r" % sorted(seen))
    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
