"""Who manages a library made from a CSV file or from a template, over HTTP from an empty program
directory: made by a logged-in user through the pages' own forms, or by posts that carry no
rights at all, such a library is its maker's alone, and another logged-in user meets the design
pages' refusal; a post that names everybody as manager is taken at its word, and one that names
nobody is refused and leaves no library.

    new_library_managers_http.py BASE_URL

BASE_URL is lighttpd's root (the program answers at BASE_URL/db) on an empty program directory.
Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from field_pages_http import Visitor, code_of, create_library, expect, failures, form_fields, install, number_in  # noqa: E402
from import_pages_http import csv_bytes, key_of, upload  # noqa: E402
from template_pages_http import make_template  # noqa: E402

# The design pages of a library: its managers' only.
DESIGN_PAGES = ("DBFieldList", "DBLibrarySettings")


def as_sent(fields, name, rights):
    """A form's fields with the library's name typed in; rights: None keeps the form's rights
    arguments, else they are replaced by these."""
    if rights is not None:
        fields = [f for f in fields if not (f[0].isdigit() or f[0] in ("All", "User", "Guest"))] + list(rights)
    return [[n, name if n == "Name" else v] for n, v in fields]


def from_template(visitor, name, rights=None):
    """A library made through the template form of DBDatabaseAdd from its first template; rights: None sends the form as
    shown, else the form without its rights and these instead. (number or None, the answer)."""
    fields = form_fields(visitor.get("page=DBDatabaseAdd")["text"], "tv_bytemplate")
    answer = visitor.post(as_sent(fields, name, rights))
    return number_in(answer["location"], "added"), answer


def from_csv(visitor, name, rights=None):
    """A library made through DBImportCSV's upload and column form, rights as in from_template."""
    answer = upload(visitor, "DBImportCSV", [("FieldName", "1")], "items.csv", csv_bytes([["item"], ["plum"]]))
    if key_of(answer) is None:
        return None, answer
    fields = form_fields(visitor.get(answer["location"].split("?", 1)[1])["text"], "tv_importform")
    answer = visitor.post(as_sent(fields, name, rights))
    return number_in(answer["location"], "Added"), answer


def main():
    base = sys.argv[1]
    install(base, [("hanako", "hana-pw"), ("jiro", "jiro-pw")])
    hanako, jiro = Visitor(base), Visitor(base)
    hanako.login("hanako", "hana-pw")
    jiro.login("jiro", "jiro-pw")
    source = create_library(hanako, "Source", [("item", "String")])
    tid = make_template(hanako, source, "Design")
    if not isinstance(tid, int):
        raise SystemExit("template not made: %r" % code_of(tid))

    # (what, way, rights sent, whether jiro may design it)
    cases = [
        ("the template form as shown", from_template, None, False),
        ("the CSV column form as shown", from_csv, None, False),
        ("a template post without rights", from_template, [], False),
        ("a CSV post without rights", from_csv, [], False),
        ("a template post naming everybody", from_template, [("All", "15")], True),
        ("a CSV post naming everybody", from_csv, [("All", "15")], True),
    ]
    for n, (what, way, rights, open_to_all) in enumerate(cases, 1):
        did, answer = way(hanako, "Made %d" % n, rights)
        if did is None:
            failures.append("%s: no library made: %r" % (what, code_of(answer) or answer["text"][:300]))
            continue
        for page in DESIGN_PAGES:
            query = "page=%s&DID=%d" % (page, did)
            mine = hanako.get(query)
            expect(mine["status"] == 200 and not code_of(mine), "%s: its maker refused %s: %r" % (what, page, code_of(mine)))
            other = jiro.get(query)
            expected = "" if open_to_all else "13776"
            expect(code_of(other) == expected, "%s: another user at %s: %r, not %r" % (what, page, code_of(other), expected))

    # Rights that name nobody: refused, and no library of that name appears.
    for what, way in (("template", from_template), ("CSV", from_csv)):
        did, answer = way(hanako, "Nobody's", [("All", "0")])
        expect(did is None and code_of(answer) == "13774", "%s naming nobody: %r, not 13774" % (what, code_of(answer)))
    expect("Nobody's" not in hanako.get("page=DBIndex")["text"], "a refused library is listed")


if __name__ == "__main__":
    main()
    print("\n".join(failures) if failures else "ok")
    sys.exit(1 if failures else 0)
