"""Stores held past a request's wait, over HTTP: the request answers busy with its words and the
browser stays as it was. A login whose page finds the user's own store held still takes; a page
and a record's post whose users' store is held answer busy, keep the session (the next request
is the user's) and store nothing; nothing is answered as to a guest.

    login_busy_http.py BASE_URL PROGRAM_DIR

Each hold lasts one whole wait of the program (10 s). Prints "ok" and exits 0, or prints what
failed and exits 1.
"""
import fcntl
import glob
import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "bench"))
sys.path.insert(0, here)
from field_pages_http import code_of, expect, form_fields, verdict  # noqa: E402
from login_load import TimedVisitor, Tally  # noqa: E402
from write_load import set_up, stored_titles  # noqa: E402

BUSY_WORDS = "\u30c7\u30fc\u30bf\u304c\u307b\u304b\u306e\u51e6\u7406\u3067\u4f7f\u308f\u308c\u3066\u3044\u307e\u3059"


class Held:
    """The store file held deny-all, as another request writing it would."""

    def __init__(self, path):
        self.path = path

    def __enter__(self):
        self.fd = os.open(self.path, os.O_RDONLY)
        fcntl.flock(self.fd, fcntl.LOCK_EX)
        return self

    def __exit__(self, *args):
        os.close(self.fd)


def login(visitor, account):
    shown = visitor.get("page=DBLogin")
    ticket = [v for n, v in form_fields(shown["text"], "DBLogin") if n == "CSRFTicket"]
    return visitor.post({"page": "DBIndex", "_System": "Login", "_Login": "1", "_Account": account,
                         "Password": account + "-pw", "CSRFTicket": ticket[0] if ticket else ""})


def busy(answer, what):
    expect(code_of(answer) == "102", "%s: not answered busy: %r" % (what, code_of(answer) or answer["status"]))
    expect(BUSY_WORDS in answer["text"], "%s: the busy answer has no words: %r" % (what, answer["text"][-600:]))
    expect(not answer["guest"], "%s: answered as to a guest" % what)


def main():
    base, program = sys.argv[1], sys.argv[2]
    _, did, title_fid, _, accounts = set_up(base, 1)
    account = accounts[0]
    data = os.path.join(program, "tva", "data")
    tally = Tally()

    # The first login makes the user's own store; the second finds it held by another request.
    others = set(glob.glob(os.path.join(data, "users", "*.odb")))
    first = TimedVisitor(base, tally)
    expect(not login(first, account)["guest"], "the first login did not take")
    own = sorted(set(glob.glob(os.path.join(data, "users", "*.odb"))) - others)
    expect(len(own) == 1, "the user's own store: %r" % own)
    visitor = TimedVisitor(base, tally)
    with Held(own[0]):
        busy(login(visitor, account), "a login whose page waits for the user's own store")
    expect(not visitor.get("page=DBIndex")["guest"], "the login answered busy did not take")

    # A page and a post of a logged-in user while the users' store is held.
    shown = visitor.get("page=DBRecordEdit&DID=%d" % did)
    form = form_fields(shown["text"], "tv_recordform")
    expect(form, "no record form: %r" % code_of(shown))
    with Held(os.path.join(data, "dbuser.odb")):
        busy(visitor.get("page=DBIndex"), "a page while the users' store is held")
        busy(visitor.post([[n, "held" if n == str(title_fid) else v] for n, v in form]),
             "a record's post while the users' store is held")
    expect(not visitor.get("page=DBIndex")["guest"], "the session did not outlast the busy answers")
    expect(stored_titles(program, [did]).get("held", 0) == 0, "the post answered busy was stored")
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
