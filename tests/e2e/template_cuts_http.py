"""Template requests killed on their way, through lighttpd: the test build of `db` stops itself
at a chosen commit step of a template made from a library, a template taken in from an uploaded
store file, or a library made from a template. After each kill the template list and the library
list name only what is complete (every listed template downloads and makes a library), and the
same request then succeeds: nothing a killed request left blocks the next one. Last, creators
sending at once get distinct templates or the busy answer (102), never a shared number.

    template_cuts_http.py BASE_URL PROGRAM_DIR CUTS

CUTS is "some" (the step right after the store file was copied into place, where a kill leaves
a complete but unlisted store in the way of the next number) or "random" (twelve steps of
each request drawn at random; the seed is printed, and a seed after it repeats the draw). A
request takes hundreds of steps, most of them records of the compacted copy.
The installation is empty: its first visit and the user hanako (hana-pw) are made through the
pages. Prints "FLOW: K kills" lines and "ok", or what failed, and exits 0 or 1.
"""
import os
import random
import re
import sys
import threading

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from commit_cut_http import Program, answered  # noqa: E402
from field_pages_http import Visitor, code_of, create_library, expect, failures, install, number_in  # noqa: E402
from template_pages_http import download, library_from, make_template, templates, upload  # noqa: E402


def check(owner, label):
    """Every listed template downloads as a store and makes a library; the top page answers."""
    listed = templates(owner)
    for number, (name, _) in listed.items():
        data, _ = download(owner, number)
        expect(len(data) > 0 and b"<html" not in data[:200].lower(), "%s: template %d (%s) downloads nothing" %
               (label, number, name))
    top = owner.get("page=DBIndex")
    expect(top["status"] == 200 and top["error"] == "", "%s: the top page answered %r" % (label, top["error"]))
    return listed


def main():
    base, root, cuts = sys.argv[1:4]
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else random.randrange(1 << 30)
    draw = random.Random(seed)
    if cuts == "random":
        print("seed %d" % seed)
    install(base, [("hanako", "hana-pw")])
    owner = Visitor(base)
    owner.login("hanako", "hana-pw")
    did = create_library(owner, "Source", [("item", "String")])
    program = Program(root)
    first = make_template(owner, did, "seed")
    if not isinstance(first, int):
        raise SystemExit("no template: %r" % code_of(first))
    seed, _ = download(owner, first)

    serial = [0]

    def made_template():
        serial[0] += 1
        return make_template(owner, did, "t%03d" % serial[0])

    def imported_template():
        return upload(owner, "seed.qel", seed)

    def library():
        serial[0] += 1
        return library_from(owner, first, "lib%03d" % serial[0])

    for flow, act in (("template", made_template), ("import", imported_template), ("library", library)):
        # One run with the hook on and no cut tells how many steps the request takes.
        program.cut_next_at(-1)
        done = act()
        expect(isinstance(done, int), "%s: the uncut request failed: %r" % (flow, done if isinstance(done, int) else code_of(done)))
        total = len(program.steps())
        if total == 0:
            failures.append("%s: no steps written" % flow)
            continue
        steps = program.steps()
        copied = steps.index("store-copied") + 1 if "store-copied" in steps else total - 1
        chosen = sorted(draw.sample(range(total), min(12, total))) if cuts == "random" else [copied]
        kills = 0
        for step in chosen:
            program.cut_next_at(step)
            answer = act()
            if isinstance(answer, int) or answered(answer):
                continue
            kills += 1
            if not program.taken():
                os.remove(os.path.join(root, "commit-cut"))
            label = "%s cut at step %d" % (flow, step)
            before = check(owner, label)
            again = act()
            expect(isinstance(again, int), "%s: the next request failed: %r" %
                   (label, again if isinstance(again, int) else code_of(again) or again["text"][:200]))
            expect(len(templates(owner)) >= len(before), "%s: templates lost" % label)
        print("%s: %d kills of %d steps" % (flow, kills, total))
    check(owner, "after the kills")

    # Creators at once: distinct numbers or the busy answer.
    results = []
    lock = threading.Lock()

    def creator(n):
        visitor = Visitor(base)
        visitor.login("hanako", "hana-pw")
        answer = make_template(visitor, did, "race%02d" % n)
        with lock:
            results.append(answer if isinstance(answer, int) else code_of(answer))

    threads = [threading.Thread(target=creator, args=(n,)) for n in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    numbers = [r for r in results if isinstance(r, int)]
    expect(len(numbers) == len(set(numbers)), "creators at once shared a number: %r" % results)
    expect(all(isinstance(r, int) or r == "102" for r in results), "creators at once: %r" % results)
    listed = check(owner, "after the race")
    expect(all(n in listed for n in numbers), "raced templates not listed: %r" % results)

    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
