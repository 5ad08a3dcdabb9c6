"""A library made on the form under the number of a library whose store and mirror a killed
request left behind, then cut in its later commits, through lighttpd:

    mirror_pair_http.py BASE_URL PROGRAM_DIR

Library "alpha" gets 30 records of a marked text; the main store is then put back as it was
before alpha was made (the state that a kill between a new library's store and the main
store's commit leaves), so "bravo", made next on the form, gets alpha's number. Bravo's store
must be paired with a mirror of its own: checked here from the files' bytes (status bytes 2 and
3 clear, the same non-zero pair mark in bytes 0-1 of both, and the mirror holding the store's
bytes), and no byte of alpha's text in either. Bravo's record additions are then cut (the test
build of `db` kills itself at a chosen commit step) while a store is marked as being written and
while a mirror is copied: after each, another visitor lists bravo with every answered record and
nothing of alpha, and the store file holds nothing of alpha. Prints "ok" or what failed.
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from commit_cut_http import Program, answered, some_cuts  # noqa: E402
from field_pages_http import Visitor, create_library, expect, failures, form_fields, install, verdict  # noqa: E402

ALPHA = b"ALPHA-MARKED-TEXT"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def add(owner, did, value, arm=lambda: None):
    """A record added on the library's form, its one text input typed in; arm runs between the
    form's showing and its posting, so that a cut meets the posting. The answer."""
    shown = owner.get("page=DBRecordEdit&DID=%d" % did)["text"]
    fields = [[k, value] if k not in ("page", "CSRFTicket", "rw", "DID", "RID", "SSID", "DFKey") else [k, v]
              for k, v in form_fields(shown, "tv_recordform")]
    arm()
    return owner.post(fields)


def check_pair(store, label):
    """The store and its mirror read as the layout gives them, without the program."""
    body, mirror = read(store), read(store + ".mrr") if os.path.exists(store + ".mrr") else b""
    expect(len(body) >= 16 and body[2] == 0 and body[3] == 0,
           "%s: the store is marked (status bytes %r)" % (label, body[:4]))
    expect(body[:2] != b"\0\0", "%s: the store carries no pair mark" % label)
    expect(mirror[:2] == body[:2], "%s: the mirror's pair mark %r is not the store's %r" % (label, mirror[:2], body[:2]))
    expect(mirror[2:3] == b"\0", "%s: the mirror is marked incomplete" % label)
    differing = sum(1 for a, b in zip(mirror[4:], body[4:]) if a != b) + abs(len(mirror) - len(body))
    expect(differing == 0, "%s: the mirror differs from the store in %d bytes" % (label, differing))
    expect(ALPHA not in body and ALPHA not in mirror,
           "%s: alpha's text in bravo's store (%d) or its mirror (%d)" % (label, body.count(ALPHA), mirror.count(ALPHA)))


def main():
    base, root = sys.argv[1:3]
    program = Program(root)
    install(base, [("hanako", "hana-pw"), ("taro", "taro-pw")], guests=True)
    data = os.path.join(root, "tva", "data")
    main_store = os.path.join(data, "db.odb")
    owner = Visitor(base)
    owner.login("hanako", "hana-pw")
    before = {path: read(path) for path in (main_store, main_store + ".mrr") if os.path.exists(path)}

    alpha = create_library(owner, "alpha", [("subject", "String")])
    for n in range(30):
        expect(answered(add(owner, alpha, "%s-%02d %s" % (ALPHA.decode(), n, "alpha " * 20))), "alpha's record %d" % n)
    store = os.path.join(data, "db", "%d.qel" % alpha)
    expect(os.path.exists(store + ".mrr") and ALPHA in read(store + ".mrr"), "alpha's store has no mirror of its text")

    for path, body in before.items():
        with open(path, "wb") as f:
            f.write(body)
    bravo = create_library(owner, "bravo", [("subject", "String")])
    if bravo != alpha:
        print("bravo got number %d, not alpha's %d: the reproduction does not hold" % (bravo, alpha))
        return 1
    left = sorted(name for name in os.listdir(os.path.dirname(store)) if "-bak" in name)
    expect(any(name.startswith("%d.qel-bak" % alpha) for name in left) and
           any(name.startswith("%d.qel.mrr-bak" % alpha) for name in left),
           "alpha's store and mirror are not both kept aside: %r" % left)
    kept = []
    for n in range(3):
        value = "bravo-%02d" % n
        if answered(add(owner, bravo, value)):
            kept.append(value)
    expect(len(kept) == 3, "bravo's records: %r" % kept)
    check_pair(store, "bravo after its first records")

    reader = Visitor(base)
    reader.login("taro", "taro-pw")
    n = 4
    if answered(add(owner, bravo, "bravo-%02d" % n, lambda: program.cut_next_at(-1))):
        kept.append("bravo-%02d" % n)
    names = program.steps()
    cuts = some_cuts(names)
    expect(cuts, "no commit step to cut in: %r" % names)
    for cut in cuts:
        n += 1
        value = "bravo-%02d" % n
        try:
            if answered(add(owner, bravo, value, lambda: program.cut_next_at(cut))):
                kept.append(value)
        except OSError:
            pass  # the connection ended with the killed program
        expect(program.taken(), "the posting at cut %d did not start the program" % cut)
        label = "cut at step %d (%s)" % (cut, names[cut])
        shown = reader.get("page=DBView&DID=%d" % bravo)
        expect(shown["status"] == 200 and shown["error"] == "",
               "%s: the next reader of bravo got %r" % (label, shown["error"] or shown["status"]))
        lost = [v for v in kept if v not in shown["text"]]
        expect(not lost, "%s: answered records lost: %r" % (label, lost))
        expect("ALPHA" not in shown["text"], "%s: bravo lists alpha's records" % label)
        expect(ALPHA not in read(store), "%s: alpha's text in bravo's store" % label)
    # One more record, uncut: its write open makes the mirror current again where a cut left it behind.
    n += 1
    expect(answered(add(owner, bravo, "bravo-%02d" % n)), "the record after the cuts")
    check_pair(store, "bravo after the cuts")
    print("steps: %s; cut at %s" % (" ".join(names), " ".join(str(c) for c in cuts)))
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
