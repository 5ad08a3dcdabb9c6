"""A record copy run cut between its destination's commit and its source's mark, through lighttpd
with the test build of `db` (a new run each time, over the same 25 records with an attachment
each, ten files a step): its first or its second step is killed once the destination holds the
step's records and note, before the source's commit that follows. The words on the source's
pages then say the run with no more than the destination holds, and the run is finished by its
manager from the words' link, by another manager from the same link, or from the definition's
run page; either at once, or after twenty other runs' steps into the destination and the run's
first step sent again (Back and reload). Each time the destination receives each source record
once more, the finish ends at 25, nothing is said afterwards and the destination's log ends
with 25.

    record_copy_cut_finish_http.py BASE_URL PROGRAM_DIR

PROGRAM_DIR holds the control files of the test build (written and removed here, nothing else).
Prints "ok", or what failed, and exits 0 or 1.
"""
import html
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from commit_cut_http import Program  # noqa: E402
from field_pages_http import Visitor, code_of, expect, failures, form_fields  # noqa: E402
from record_copy_stopped_http import finish, finished_once, names_in, prepare, said, step_shown  # noqa: E402

# A text no source record holds: a run over it copies nothing and ends at its first step.
NOTHING = "no-such-item"


def run_form(visitor, src, rcid, text=None):
    """The form of a new run's first step over every record, or over the search text."""
    shown = visitor.get("page=DBRecordCopyRun&DID=%d&RCID=%d" % (src, rcid))["text"]
    values = {"Sel": "text", "Text": text} if text else {"Sel": "all"}
    return [[n, values.get(n, v)] for n, v in form_fields(shown, "rr_runform")]


def cut_after_destination(names):
    """The cut before the first store sync after the destination's files were put in place (its
    commit done): the source's commit that follows it."""
    done = [i for i, n in enumerate(names) if n == "file-journal-done"]
    if not done or names[done[-1]:].count("synced") == 0:
        raise SystemExit("no store commits after the destination's: %r" % names)
    return "synced %d" % (names[:done[-1]].count("synced") + 1)


def make_managers(owner, did, accounts):
    """The users of accounts (by the names the managers page shows) made the library's managers."""
    page = owner.get("page=DBLibraryManagers&DID=%d" % did)["text"]
    boxes = dict((name, uid) for uid, name in re.findall(
        r'<input type="checkbox" name="(\d+)" id="tv_m\d+" value="15"[^>]*></td><td><label for="tv_m\d+">([^<]*)</label>', page))
    fields = {"page": "DBLibraryManagers", "CSRFTicket": owner.ticket(), "rw": "db", "DID": did}
    fields.update({boxes.get(a, a): "15" for a in accounts})
    answer = owner.post(fields)
    expect("saved=1" in answer["location"], "the managers of %d were not saved: %r" % (did, code_of(answer) or boxes))


def finish_all(visitor, form, what):
    """Posts the steps from form until the run ends; the counts shown."""
    counts = []
    for _ in range(5):
        count, form = step_shown(visitor.post(form), what)
        counts.append(count)
        if not form:
            break
    return counts


def main():
    base, root = sys.argv[1:3]
    owner, src, dest, title, rcid = prepare(base, "hanako", "hana-pw", [("taro", "taro-pw")])
    for did in (src, dest):
        make_managers(owner, did, ["hanako", "taro"])
    other = Visitor(base)
    other.login("taro", "taro-pw")
    program = Program(root)

    # The commit steps of a first and of a second step, learnt from requests that are not cut.
    first = run_form(owner, src, rcid)
    program.cut_next_at(-1)
    count, second = step_shown(owner.post(first), "the uncut first step")
    cuts = {"first": cut_after_destination(program.steps())}
    program.cut_next_at(-1)
    count, third = step_shown(owner.post(second), "the uncut second step")
    cuts["second"] = cut_after_destination(program.steps())
    expect(finish_all(owner, third, "the uncut run")[-1:] == [25], "the uncut run did not end at 25")
    runs = 1

    for step in ("first", "second"):
        for crowded in (False, True):
            for finisher in ("its manager from the link", "another manager from the link", "the run page"):
                what = "%s step cut, %sfinished by %s" % (step, "20 other steps between, " if crowded else "", finisher)
                first = run_form(owner, src, rcid)
                cut_form = first
                if step == "second":
                    count, cut_form = step_shown(owner.post(first), "%s: the first step" % what)
                    expect(count == 10 and cut_form, "%s: the first step copied %r" % (what, count))
                program.cut_next_at(cuts[step])
                owner.post(cut_form)
                if not program.taken():
                    os.remove(os.path.join(root, "commit-cut"))
                    expect(False, "%s: no request took the cut" % what)
                held = len(names_in(owner, dest, title)) - 25 * runs
                want = 10 if step == "first" else 20
                words = said(owner, src)
                counts = [c for c, _ in words.values()]
                expect(held == want and counts == [want - 10],
                       "%s: the destination holds %d of the run, the pages say %r" % (what, held, counts))
                if crowded:
                    for n in range(20):
                        count, more = step_shown(owner.post(run_form(owner, src, rcid, NOTHING)),
                                                 "%s: another run %d" % (what, n))
                        expect(count == 0 and not more, "%s: another run copied %r" % (what, count))
                    # Back and reload to the run's first step: nothing copied, where the run stands.
                    count, more = step_shown(owner.post(first), "%s: the first step sent again" % what)
                    expect(count == want and more, "%s: the first step sent again answers %r" % (what, count))
                    again = len(names_in(owner, dest, title)) - 25 * runs
                    expect(again == want, "%s: the first step sent again copied %d" % (what, again - want))
                visitor = other if finisher.startswith("another") else owner
                if finisher == "the run page":
                    page = visitor.get("page=DBRecordCopyRun&DID=%d&RCID=%d" % (src, rcid))["text"]
                    found = re.search(r'<a id="rr_stoppedrest\d+" href="[^"?]*\?([^"]*)"', page)
                    link = html.unescape(found.group(1)) if found else None
                else:
                    links = [l for _, l in said(visitor, src).values()]
                    link = links[0] if links else None
                expect(link, "%s: nothing leads to the stopped run" % what)
                shown = finish(visitor, link, what)[0] if link else []
                expect(shown[-1:] == [25], "%s: the finish shows %r" % (what, shown))
                runs += 1
                finished_once(owner, src, dest, title, runs, what)
                if failures:
                    break
            if failures:
                break
    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
