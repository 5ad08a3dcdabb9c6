"""Record copy steps that belong to no run, and a run whose destination is deleted, through
lighttpd from an empty program directory. A manager copies 25 records (ten files end a step) and
stops after the first step; a second definition copies into the same library. The run's second
step posted with the other definition's id, with a key that is no key or none, or with a count
the run never had (a forged total, one too large to add to) is refused with words; nothing is
copied and the words keep their count; the run then finishes with every record once and the
count 25. A run left after its first step whose destination library is then deleted is said as
such on the source's list and the top page; its link offers to end it, and ending it removes the
words and leaves the source's records as they were.

    record_copy_forged_http.py BASE_URL OWNER PASSWORD

Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint, listed  # noqa: E402
from field_pages_http import code_of, expect, failures, form_fields  # noqa: E402
from record_copy_stopped_http import NAMES, define, finish, first_step, names_in, prepare, said  # noqa: E402

REFUSED = "\u3069\u306e\u30b3\u30d4\u30fc\u306e\u5b9f\u884c\u3068\u3082\u5408\u3044\u307e\u305b\u3093"  # どのコピーの実行とも合いません


def changed(form, **values):
    """The form with the named fields set (None: left out)."""
    kept = [[n, values[n] if n in values else v] for n, v in form if not (n in values and values[n] is None)]
    return kept + [[n, v] for n, v in values.items() if v is not None and n not in dict(form)]


def gone_words(visitor, did):
    """{id: (count, the ending link's query)} of the words about a copy that can only be ended."""
    return said(visitor, did, "copygone", "copyend")


def main():
    base, account, password = sys.argv[1:4]
    owner, src, dest, title, rcid = prepare(base, account, password)
    second_rcid = define(owner, src, dest, "\u51fa\u8377")

    _, count, second = first_step(owner, src, rcid)
    expect(count == 10 and second, "the first step copied %r" % count)
    forged = [
        ("the other definition's id", changed(second, RCID=str(second_rcid))),
        ("a key that is no key", changed(second, RunKey="../../etc")),
        ("no key", changed(second, RunKey=None)),
        ("a forged count", changed(second, Count="12345")),
        ("a count too large to add to", changed(second, Count="2147483647")),
        ("a count below none", changed(second, Count="-7")),
    ]
    for what, form in forged:
        answer = owner.post(form)
        expect(code_of(answer) == "13948" and REFUSED in answer["text"],
               "%s: answered %r" % (what, code_of(answer) or answer["text"][-300:]))
        expect(len(names_in(owner, dest, title)) == 10, "%s: the destination holds %d"
               % (what, len(names_in(owner, dest, title))))
        expect([c for c, _ in said(owner, src).values()] == [10], "%s: the pages say %r" % (what, said(owner, src)))
    links = [l for _, l in said(owner, src).values()]
    shown = finish(owner, links[0], "the finish after the forged steps")[0] if links else []
    expect(shown[-1:] == [25], "the finish after the forged steps shows %r" % shown)
    expect(names_in(owner, dest, title) == NAMES, "the destination does not hold each record once")

    # A run left after its first step, then its destination deleted.
    _, count, _ = first_step(owner, src, rcid)
    expect(count == 10, "the run before the deletion copied %r" % count)
    confirm = owner.get("page=DBLibraryDelete&DID=%d" % dest)["text"]
    answer = owner.post(form_fields(confirm, "ld_form"))
    expect("deleted=%d" % dest in answer["location"], "the destination was not deleted: %r" % code_of(answer))
    expect(said(owner, src) == {}, "a run into a deleted library is offered to be finished: %r" % said(owner, src))
    words = gone_words(owner, src)
    expect([c for c, _ in words.values()] == [10] and all(l for _, l in words.values()),
           "the pages say of the run into the deleted library %r" % words)
    for _, link in words.values():
        page = owner.get(link)
        lint(page["text"], "the ending page")
        form = form_fields(page["text"], "rr_endform")
        expect(form and 'id="rr_gone"' in page["text"], "the ending page: %r" % (code_of(page) or page["text"][-600:]))
        if form:
            ended = owner.post(form)
            expect('id="rr_runended"' in ended["text"], "the run was not ended: %r"
                   % (code_of(ended) or ended["text"][-600:]))
            again = owner.post(form)
            expect('id="rr_norun"' in again["text"], "ending it again: %r" % (code_of(again) or again["text"][-600:]))
    expect(gone_words(owner, src) == {} and said(owner, src) == {}, "the words stay after the run was ended")
    expect(len(listed(owner, src)) == len(NAMES), "the source's records changed")

    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
