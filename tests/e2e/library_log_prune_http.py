"""The pruning of every library's operation log on the administrator's settings page, over HTTP from
an empty program directory: two libraries write today's log; a date of today is refused and keeps
both day files, a date that is no date is refused with 10401; two days later a date of yesterday
removes the day files of both libraries, and the download of that day then holds nothing.

    library_log_prune_http.py BASE_URL PROGRAM_DIR

The program is the test build whose clock runs ahead by the seconds in "clock-shift" beside it.
Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import datetime
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from account_pages_http import enter_admin  # noqa: E402
from field_pages_http import Visitor, add_record, code_of, create_library, expect, failures, install  # noqa: E402
from library_log_http import download, switch  # noqa: E402


def prune(admin, date):
    """The settings page's operation-log form posted with that date (a date or three texts)."""
    year, month, day = (date.year, date.month, date.day) if isinstance(date, datetime.date) else date
    return admin.post({"page": "DBAdminSettings", "CSRFTicket": admin.ticket(), "op": "librarylog",
                       "Year": year, "Month": month, "Day": day})


def main():
    base, program = sys.argv[1:3]
    admin = install(base, [("hanako", "hana-pw")])
    page = admin.get("page=DBAdminSettings")["text"]
    expect('id="tv_librarylogform"' in page and 'href="#tv_librarylog"' in page,
           "the settings page offers no pruning of the operation logs")
    owner = Visitor(base)
    owner.login("hanako", "hana-pw")
    today = datetime.date.today()
    libraries = []
    for name in ("first", "second"):
        did = create_library(owner, name, [("title", "String")])
        switch(owner, did, ["AddRecord"])
        rid, answer = add_record(owner, did, {})
        expect(rid is not None, "record not added to %s: %r" % (name, code_of(answer)))
        libraries.append(did)
    files = [os.path.join(program, "tva/file/DB/logs/%d/log%s.csv" % (did, today.strftime("%Y%m%d"))) for did in libraries]
    expect(all(os.path.exists(f) for f in files), "the libraries wrote no day file: %r" % files)

    # Today's log is being written: the form refuses the date and says so.
    answer = prune(admin, today)
    expect("kept=1" in answer["location"] and not code_of(answer), "a date of today: %r %r" % (answer["location"], code_of(answer)))
    expect('id="tv_librarylogkept"' in admin.get(answer["location"].split("?", 1)[-1].split("#")[0])["text"],
           "the refusal of today is not said")
    answer = prune(admin, ("2024", "2", "30"))
    expect(code_of(answer) == "10401", "an invalid date answers %r" % code_of(answer))
    expect(all(os.path.exists(f) for f in files), "a refused date removed a day file")

    # Two days on, yesterday takes today's files of both libraries with it.
    # Their sessions of two days ago have ended: both log in again.
    with open(os.path.join(program, "clock-shift"), "w") as f:
        f.write(str(2 * 86400))
    admin, _ = enter_admin(base, "kanri-pw")
    owner = Visitor(base)
    owner.login("hanako", "hana-pw")
    answer = prune(admin, today + datetime.timedelta(days=1))
    expect("saved=librarylog" in answer["location"], "the pruning was not done: %r %r" % (answer["location"], code_of(answer)))
    expect(not any(os.path.exists(f) for f in files), "day files left after the pruning: %r" % [f for f in files if os.path.exists(f)])
    for did in libraries:
        status, _, body = download(owner, did, today, today)
        expect(status == 200 and body == b"", "the pruned day still downloads %d %r" % (status, body[:200]))

    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
