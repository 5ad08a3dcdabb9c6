"""Requests whose commit is cut by a kill, through lighttpd: for each store one kind of request
that writes it is killed at chosen commit steps (the test build of `db` stops itself there),
and after each kill the next request, by another visitor, must succeed and find everything an
earlier request was answered for.

    commit_cut_http.py BASE_URL PROGRAM_DIR FLOW CUTS

FLOW is "library" (records added; the library's store), "users" (users added by the
administrator; the users store), "main" (libraries created; the main store) or "syslog"
(administrator logins; the system log). CUTS is "all" (every step of each request, until a
request runs past its last step) or "some" (one step inside each store's commit while the
store is marked as being written, and one while its mirror is copied). The installation is
empty: its first visit and the users hanako (hana-pw) and taro (taro-pw) are made through the
pages. Prints one line
"FLOW: K kills, R restored at steps ..." and "ok", or what failed, and exits 0 or 1.
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from field_pages_http import Visitor, create_library, expect, failures, form_fields, install  # noqa: E402

ADMIN_PASSWORD = "kanri-pw"


class Program:
    """The program folder's control file of the cut and the steps the cut request wrote."""

    def __init__(self, root):
        self.root = root

    def cut_next_at(self, step):
        """step: its number among the request's steps (-1 none), or "NAME K" (the K-th of that
        name)."""
        with open(os.path.join(self.root, "commit-cut"), "w") as f:
            f.write("%s\n" % step)

    def steps(self):
        try:
            with open(os.path.join(self.root, "commit-steps")) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def taken(self):
        return not os.path.exists(os.path.join(self.root, "commit-cut"))


def answered(answer):
    """A request that ran to its end without an error: redirected after its POST."""
    return answer["status"] == 302 and answer["error"] == "" and answer["location"] != ""


def admin_visitor(base, arm=lambda: None):
    """The administrator logged in; arm runs just before the login itself is sent, so that a cut
    meets the login's request and not the one that shows its form."""
    admin = Visitor(base)
    found = re.search(r'name="CSRFTicket" value="([^"]*)"', admin.get("page=DBLoginAdmin")["text"])
    arm()
    admin.post({"page": "DBAdmin", "_System": "Admin", "Password": ADMIN_PASSWORD,
                "CSRFTicket": found.group(1) if found else ""})
    return admin


def user_accounts(visitor):
    return re.findall(r'<td class="tv-account">([^<]*)</td>', visitor.get("page=DBAdminUsers")["text"])


class LibraryFlow:
    """Records added to one library by its creator; taro lists them."""
    name = "library"

    def __init__(self, base):
        self.owner, self.reader = Visitor(base), Visitor(base)
        self.owner.login("hanako", "hana-pw")
        self.did = create_library(self.owner, "cut", [("subject", "String")])
        self.kept = []

    def act(self, n, arm):
        shown = self.owner.get("page=DBRecordEdit&DID=%d" % self.did)["text"]
        fields = form_fields(shown, "tv_recordform")
        value = "rec%03d" % n
        # The one text input of the form is the field's.
        fields = [[k, value] if k not in ("page", "CSRFTicket", "rw", "DID", "RID", "SSID", "DFKey") else [k, v]
                  for k, v in fields]
        arm()
        answer = self.owner.post(fields)
        if answered(answer):
            self.kept.append(value)
        return answer

    def check(self, label):
        self.reader.login("taro", "taro-pw")
        shown = self.reader.get("page=DBView&DID=%d" % self.did)
        expect(shown["status"] == 200 and shown["error"] == "",
               "%s: the next reader of the library got %r" % (label, shown["error"] or shown["status"]))
        # The list shows twenty records a page: every page is read.
        pages = [shown["text"]]
        while len(pages) < 100:
            following = re.search(r'id="tv_next" href="[^"?]*\?([^"]*)"', pages[-1])
            if not following:
                break
            pages.append(self.reader.get(following.group(1).replace("&amp;", "&"))["text"])
        text = "".join(pages)
        lost = [v for v in self.kept if v not in text]
        expect(not lost, "%s: answered records lost: %r" % (label, lost))


class UsersFlow:
    """Users added by the administrator; taro logs in, and the users page lists every one."""
    name = "users"

    def __init__(self, base):
        self.base = base
        self.admin = admin_visitor(base)
        self.kept = []

    def act(self, n, arm):
        account = "user%03d" % n
        shown = self.admin.get("page=DBAdminUserEdit")["text"]
        fields = dict(form_fields(shown, "tv_userform"))
        fields.update({"Name": account, "Account": account, "Password": "pw-" + account, "Retype": "pw-" + account})
        arm()
        answer = self.admin.post(fields)
        if answered(answer):
            self.kept.append(account)
        return answer

    def check(self, label):
        visitor = Visitor(self.base)
        visitor.login("taro", "taro-pw")
        who = visitor.get("page=DBIndex")
        expect(who["status"] == 200 and who["error"] == "" and "taro" in who["text"],
               "%s: taro's login after the kill failed: %r" % (label, who["error"] or who["text"][:200]))
        listed = user_accounts(self.admin)
        lost = [a for a in self.kept if a not in listed]
        expect(not lost, "%s: answered users lost: %r" % (label, lost))


class MainFlow:
    """Libraries created by hanako; a guest's top page lists them."""
    name = "main"

    def __init__(self, base):
        self.base = base
        self.owner = Visitor(base)
        self.owner.login("hanako", "hana-pw")
        self.kept = []

    def act(self, n, arm):
        name = "lib%03d" % n
        shown = self.owner.get("page=DBDatabaseAdd")["text"]
        form = {"page": "DBDatabaseAdd", "CSRFTicket": self.owner.ticket(), "rw": "di", "Cols": 1, "Name": name,
                "Name1": "subject", "Type1": "String"}
        # The creator is the library's manager, as the form of a logged-in user says.
        manager = re.search(r'<input type="hidden" name="(\d+)" value="15">', shown)
        if manager:
            form[manager.group(1)] = "15"
        arm()
        answer = self.owner.post(form)
        if answered(answer):
            self.kept.append(name)
        return answer

    def check(self, label):
        top = Visitor(self.base).get("page=DBIndex")
        expect(top["status"] == 200 and top["error"] == "",
               "%s: the top page after the kill answered %r" % (label, top["error"] or top["status"]))
        listed = Visitor(self.base)
        listed.login("taro", "taro-pw")
        text = listed.get("page=DBIndex")["text"]
        lost = [name for name in self.kept if name not in text]
        expect(not lost, "%s: answered libraries lost: %r" % (label, lost))


class SyslogFlow:
    """Administrator logins, each an entry of the system log; the next login must work."""
    name = "syslog"

    def __init__(self, base):
        self.base = base
        self.kept = 0

    def act(self, n, arm):
        admin = admin_visitor(self.base, arm)
        return {"status": 302 if "DBAdminUsers" in admin.get("page=DBAdmin")["text"] else 0}

    def check(self, label):
        admin = admin_visitor(self.base)
        shown = admin.get("page=DBAdmin")
        expect("DBAdminUsers" in shown["text"], "%s: the next administrator login failed: %r" %
               (label, shown["error"] or shown["text"][:200]))


FLOWS = {f.name: f for f in (LibraryFlow, UsersFlow, MainFlow, SyslogFlow)}


def some_cuts(names):
    """In each mirrored commit: the first step after the mark that opens its writing, while the
    store is being written, and the first after the mark that opens its mirror's copy. A request
    may commit several stores back to back, so each mark is told by what follows it, not by
    where the last one was."""
    cuts = []
    for i, name in enumerate(names):
        if name != "status":
            continue
        after = next((n for n in names[i + 1:] if n != "sync"), "")
        if after in ("write", "header", "grow", "mirror-begin"):
            cuts.append(i + 1)
    return [c for c in cuts if c < len(names)]


def main():
    base, root, flow_name, mode = sys.argv[1:5]
    program = Program(root)
    # The first visit's form sets the administrator's password; guests stay let in, as the
    # laid-out settings have them.
    install(base, [("hanako", "hana-pw"), ("taro", "taro-pw")], guests=True)

    flow = FLOWS[flow_name](base)
    n = 0
    # Two uncut requests: the first may make stores on demand; the second's steps are the ones
    # the later requests go through.
    for _ in range(2):
        n += 1
        dry = flow.act(n, lambda: program.cut_next_at(-1))
        expect(dry["status"] == 302, "an uncut request failed: %r" % (dry.get("error") or dry.get("text", "")[:300]))
    names = program.steps()
    expect(program.taken() and len(names) > 0, "the request went through no commit step")
    cuts = some_cuts(names) if mode == "some" else range(0, 100000)
    kills = 0
    for cut in cuts:
        n += 1
        try:
            flow.act(n, lambda: program.cut_next_at(cut))
        except OSError:
            pass  # the connection ended with the killed program
        if not program.taken():
            failures.append("the request at cut %d did not start the program" % cut)
            break
        ran_through = len(program.steps()) <= cut
        if not ran_through:
            kills += 1
        flow.check("cut at step %d (%s)" % (cut, names[cut] if cut < len(names) else "?"))
        if failures or (mode != "some" and ran_through):
            break
    # The test reads the system log straight from its file, which refuses a store still marked
    # as being written. A request writes the log after the store of its flow, so the last cut
    # may have left the log itself marked, and the checks above need not open it: one more
    # administrator login writes the log, and the program puts it back first.
    SyslogFlow(base).check("the administrator login after the last cut")
    print("%s: %d steps, %d kills at %s" % (flow_name, len(names), kills,
                                            " ".join("%d:%s" % (c, names[c]) for c in list(cuts)[:kills] if c < len(names))))
    if mode == "some":
        print("steps: " + " ".join(names))
    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
