"""Dates and times typed into the record form as people write them: each text is saved as the
same stored value, read back from the record's own form; a text that names no moment is refused
with its words beside its field, on the form kept as typed.

    typed_moments_http.py BASE_URL ACCOUNT PASSWORD

Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import datetime
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from error_pages_http import check_page, field_id, field_named  # noqa: E402
from field_pages_http import (Visitor, add_field, add_record, create_library, expect, form_fields,  # noqa: E402
                              install, verdict)

# (field, typed, the form's text of the stored value)
ACCEPTED = [
    ("day", "2026-12-14", "2026/12/14"),
    ("day", "2026/12/14", "2026/12/14"),
    ("day", "20261214", "2026/12/14"),
    ("day", "2026.12.14", "2026/12/14"),
    ("day", "2026\u5e7412\u670814\u65e5", "2026/12/14"),                        # 2026年12月14日
    ("day", "\u4ee4\u548c8\u5e7412\u670814\u65e5", "2026/12/14"),               # 令和8年12月14日
    ("day", "R8.12.14", "2026/12/14"),
    ("day", "r8/12/14", "2026/12/14"),
    ("day", "\uff12\uff10\uff12\uff16\uff0f\uff11\uff12\uff0f\uff11\uff14", "2026/12/14"),  # ２０２６／１２／１４
    ("day", "\uff32\uff18\uff0e\uff11\uff12\uff0e\uff11\uff14", "2026/12/14"),             # Ｒ８．１２．１４
    ("day", "  2026-12-14\u3000", "2026/12/14"),
    ("day", "\u5e73\u6210\u5143\u5e741\u67088\u65e5", "1989/1/8"),             # 平成元年1月8日
    ("day", "S64.1.7", "1989/1/7"),
    ("clock", "9:05", "9:05"),
    ("clock", "09:05", "9:05"),
    ("clock", "9\u66425\u5206", "9:05"),                                         # 9時5分
    ("clock", "\uff19\u6642\uff10\uff15\u5206", "9:05"),                         # ９時０５分
    ("clock", "9\u6642", "9:00"),                                                # 9時
    ("clock", "\uff10\uff19\uff1a\uff10\uff15", "9:05"),                         # ０９：０５
    ("moment", "2026/12/14 9:05", "2026/12/14 09:05"),
    ("moment", "2026-12-14 09:05", "2026/12/14 09:05"),
    ("moment", "2026-12-14T09:05", "2026/12/14 09:05"),
    ("moment", "20261214 9:05", "2026/12/14 09:05"),
    ("moment", "\u4ee4\u548c8\u5e7412\u670814\u65e5 9\u66425\u5206", "2026/12/14 09:05"),
    ("moment", "\u4ee4\u548c8\u5e7412\u670814\u65e59\u66425\u5206", "2026/12/14 09:05"),
    ("moment", "R8.12.14\u30009:05", "2026/12/14 09:05"),
]

DATE_WORDS = "\u65e5\u4ed8\u304c\u6b63\u3057\u304f\u3042\u308a\u307e\u305b\u3093"  # 日付が正しくありません
TIME_WORDS = "\u6642\u523b\u304c\u6b63\u3057\u304f"                                # 時刻が正しく
MOMENT_WORDS = "\u65e5\u6642\u304c\u6b63\u3057\u304f\u3042\u308a\u307e\u305b\u3093"  # 日時が正しくありません

# (field, typed, error, words): nothing is saved and the form comes back as typed.
REFUSED = [
    ("day", "2026-13-01", 10401, DATE_WORDS),
    ("day", "R8.2.30", 10401, DATE_WORDS),
    ("day", "2026-12/14", 10401, DATE_WORDS),
    ("day", "\u3042\u3057\u305f", 10401, DATE_WORDS),     # あした
    ("day", "202612145", 10401, DATE_WORDS),
    ("clock", "25\u6642", 10404, TIME_WORDS),             # 25時
    ("clock", "9", 10404, TIME_WORDS),
    ("moment", "R8.12.14", 10415, MOMENT_WORDS),          # a date-time needs its time
    ("moment", "2026-12-14 9\u664261\u5206", 10415, MOMENT_WORDS),
]


def main():
    base, account, password = sys.argv[1:4]
    install(base, [(account, password)])
    owner = Visitor(base)
    owner.login(account, password)
    did = create_library(owner, "moments", [("title", "String")])
    fids = {name: field_id(add_field(owner, did, {"Type": kind, "Name": name, "Text": "1"}))
            for name, kind in [("day", "Date"), ("clock", "Time"), ("moment", "DateTime")]}

    def stored_text(rid, name):
        """The field's text box on the record's own edit form, opened as its button does."""
        opening = form_fields(owner.get("page=DBRecordEdit&DID=%d&RID=%d" % (did, rid))["text"], "tv_openform")
        form = dict(form_fields(owner.open(opening)["text"], "tv_recordform"))
        return form.get("Text%d" % fids[name])

    for name, typed, want in ACCEPTED:
        rid, answer = add_record(owner, did, {"Text%d" % fids[name]: typed})
        if rid is None:
            expect(False, "%s %r was not saved: %s %r" % (name, typed, answer["error"], answer["text"][-300:]))
            continue
        got = stored_text(rid, name)
        expect(got == want, "%s %r was stored as %r, not %r" % (name, typed, got, want))

    for name, typed, code, words in REFUSED:
        form = dict(form_fields(owner.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform"))
        form["Text%d" % fids[name]] = typed
        refused = owner.post(form)
        what = "%s %r" % (name, typed)
        check_page(refused, code, words, what)
        field_named(refused, fids[name], name, words, what)
        kept = dict(form_fields(refused["text"], "tv_recordform"))
        expect(kept.get("Text%d" % fids[name]) == typed, "%s: the form lost what was typed: %r" % (what, kept))
        expect("RID=" not in refused["location"], "%s: a record was saved" % what)

    # The year list of a date field that keeps an index also offers the years its records hold
    # before 2000 and after seven years ahead; a field without an index keeps its list.
    lists = {"sorted": field_id(add_field(owner, did, {"Type": "Date", "Name": "sorted", "Sort": "1"})),
             "plain": field_id(add_field(owner, did, {"Type": "Date", "Name": "plain"}))}

    def years(name):
        text = owner.get("page=DBRecordEdit&DID=%d" % did)["text"]
        select = re.search(r'<select name="%d\.Year"[^>]*>(.*?)</select>' % lists[name], text, re.S)
        return [int(y) for y in re.findall(r'<option value="(\d+)"', select.group(1))] if select else []

    ahead = datetime.date.today().year + 7
    for year in (1987, ahead + 3):
        typed = {}
        for fid in lists.values():
            typed.update({"%d.Year" % fid: str(year), "%d.Month" % fid: "3", "%d.Day" % fid: "4"})
        rid, answer = add_record(owner, did, typed)
        expect(rid is not None, "a date of %d was not saved: %r" % (year, answer["error"]))
    for name, first, last in (("sorted", 1987, ahead + 3), ("plain", 2000, ahead)):
        got = years(name)
        expect(got == list(range(first, last + 1)), "the %s field offers the years %r" % (name, got[:3] + ["..."] + got[-3:]))

    return verdict()


if __name__ == "__main__":
    sys.exit(main())
