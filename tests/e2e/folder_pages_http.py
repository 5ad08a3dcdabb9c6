"""The folder tree, the link lists and the memo choice over HTTP, from an empty program directory:
the tree's buttons as "Folder"."Open" reads them (a logged-in user's set kept in his profile, a
guest's only in the cookie, carried by curl's cookie jars), the top page as a table of visitors
and folders with libraries and their rights (exactly what each may read is named, nothing else),
refused changes that leave everything as it was, a hidden memo, the link lists and the
application links of the top page.

    folder_pages_http.py BASE_URL

BASE_URL is lighttpd's root (the program answers at BASE_URL/db) on an empty program directory
whose templates include the test pages FolderOpen, MemoVisible and FolderMemo. Prints "ok" and
exits 0, or prints what failed and exits 1.
"""
import html
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint  # noqa: E402
from field_pages_http import Visitor, code_of, create_library, expect, failures, install  # noqa: E402
from gate_table_http import user_ids  # noqa: E402


def folder_post(visitor, folder, op, **fields):
    form = {"page": "DBFolderEdit", "CSRFTicket": visitor.ticket(), "rw": "db", "ID": folder, "op": op}
    form.update(fields)
    return visitor.post(form)


def folder_paths(visitor, folder):
    """{path: id} of every folder the move list of a folder's page offers (all but itself)."""
    text = visitor.get("page=DBFolderEdit&ID=%d" % folder)["text"]
    return {html.unescape(path): int(fid) for fid, path in re.findall(r'<option value="(\d+)"[^>]*>([^<]*)</option>', text)
            if fid != "0"}


def open_state(answer_text):
    """(the folder "Open" answered, {folder id: open}) from the FolderOpen test page."""
    found = re.search(r"\[(\d*)\|([0-9:,]*)\]", answer_text)
    if not found:
        return None, {}
    states = dict(pair.split(":") for pair in found.group(2).split(",") if pair)
    return found.group(1), {int(k): int(v) for k, v in states.items()}


def opened(states):
    return sorted(k for k, v in states.items() if v)


class CurlGuest:
    """A guest through curl: with jar, cookies are kept in that file between requests."""

    def __init__(self, base, jar):
        self.base, self.jar = base + "/db", jar

    def get(self, query, keep=True):
        args = ["curl", "-s", "--max-time", "30", "-i"]
        if self.jar is not None and keep:
            args += ["-b", self.jar, "-c", self.jar]
        out = subprocess.run(args + [self.base + "?" + query], capture_output=True).stdout
        return out.decode("cp932", "replace")

    def cookie(self, name):
        if self.jar is None or not os.path.exists(self.jar):
            return None
        for line in open(self.jar, encoding="latin-1"):
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 7 and parts[5] == name:
                return parts[6]
        return None


def check_open(ann, ids, base):
    """The tree's buttons for a logged-in user (the set in his profile) and for guests (only the
    cookie carries it)."""
    a, b, c, d = ids["A"], ids["A > B"], ids["A > B > C"], ids["D"]

    def ask(visitor, query):
        return open_state(visitor.get("page=FolderOpen&rw=pr&" + query)["text"])

    ann.get("page=FolderOpen&rw=pr&Minus=1")
    cases = [
        # (what, query, the answer, the open folders after the request)
        ("no button", "ID=%d" % b, str(b), []),
        ("an image button's name", "ID=%d&Plus%d.x=5&Plus%d.y=7" % (b, c, c), str(b), [c]),
        ("Plus with Minus opens all that hold folders", "ID=%d&Minus=1&Plus=1" % b, str(b), [a, b, d]),
        ("Minus alone closes all", "ID=%d&Minus=1" % b, "", []),
        ("open a then b", "ID=%d&Plus%d=1" % (d, a), str(d), [a]),
        ("", "ID=%d&plus%d=1" % (d, b), str(d), [a, b]),
        ("Minus of a folder the shown one is not in", "ID=%d&Minus%d=1" % (d, b), str(d), [a]),
        ("reopened", "ID=%d&Plus%d=1" % (c, b), str(c), [a, b]),
        ("Minus of a folder around the shown one", "ID=%d&Minus%d=1" % (c, b), str(b), [a]),
        ("Minus at the top", "Minus%d=1" % a, "", []),
        ("Open n shows n and opens the shown one", "ID=%d&Open%d=1" % (a, b), str(b), [a]),
        ("only the first button counts", "ID=%d&Open%d=1&Plus%d=1" % (a, c, d), str(c), [a]),
    ]
    for what, query, shown, after in cases:
        got_shown, _ = ask(ann, query)
        expect(got_shown == shown, "%s (%s): shows %r, not %r" % (what, query, got_shown, shown))
        _, states = ask(ann, "ID=%d" % a)
        expect(opened(states) == sorted(after), "%s (%s): open %r, not %r" % (what, query, opened(states), sorted(after)))
    # An unknown folder in a button is refused before the set changes.
    for query in ("Plus987654=1", "Minus987654=1", "ID=%d&Open987654=1" % a, "ID=987654&Open%d=1" % a):
        answer = ann.get("page=FolderOpen&rw=pr&" + query)
        expect(code_of(answer) == "501", "%s: %r, not 501" % (query, code_of(answer)))
    _, states = ask(ann, "")
    expect(opened(states) == [a], "refused buttons changed the set: %r" % opened(states))

    # A guest's set lives only in the cookie: the same requests without the jar see nothing.
    with tempfile.TemporaryDirectory() as folder:
        guest = CurlGuest(base, os.path.join(folder, "jar"))
        stranger = CurlGuest(base, None)
        _, states = open_state(guest.get("page=FolderOpen&ID=%d&Plus%d.x=1&Plus%d.y=1" % (a, b, b)))
        expect(opened(states) == [b], "the guest's button opened %r" % opened(states))
        expect(guest.cookie("DBFolder") == str(b), "the guest's cookie is %r" % guest.cookie("DBFolder"))
        guest.get("page=FolderOpen&Plus%d=1" % c)
        expect(guest.cookie("DBFolder") == "%d:%d" % (b, c), "the guest's cookie is %r" % guest.cookie("DBFolder"))
        _, states = open_state(guest.get("page=FolderOpen&ID=%d" % a))
        expect(opened(states) == [b, c], "the next request of the guest sees %r" % opened(states))
        _, states = open_state(stranger.get("page=FolderOpen&ID=%d" % a))
        expect(opened(states) == [], "another guest sees %r" % opened(states))
        _, states = open_state(guest.get("page=FolderOpen&ID=%d" % a, keep=False))
        expect(opened(states) == [], "without its cookie the guest sees %r" % opened(states))
        shown, _ = open_state(guest.get("page=FolderOpen&ID=%d&Minus%d=1" % (c, b)))
        expect(shown == str(b), "the guest closing around the shown folder is shown %r" % shown)
        _, states = open_state(guest.get("page=FolderOpen&ID=%d" % a))
        expect(opened(states) == [c], "after closing the guest sees %r" % opened(states))
        # The tree as a guest sees it: the open folder's sub-folder listed, the closed one's not.
        top = guest.get("page=DBIndex")
        expect('id="tv_minus%d"' % c in top or 'id="tv_folder%d"' % c not in top, "the guest's tree shows C wrongly")
        guest.get("page=FolderOpen&Minus=1")
        expect(guest.cookie("DBFolder") in (None, ""), "closing all leaves the cookie %r" % guest.cookie("DBFolder"))
        # The user's set is his own: the guest's buttons did not touch it.
        _, states = ask(ann, "")
        expect(opened(states) == [a], "the guests changed the user's set: %r" % opened(states))


def check_bad_input(ann, ids, locked):
    """Each refusal gives its code and changes no folder."""
    a, b, c = ids["A"], ids["A > B"], ids["A > B > C"]
    before = folder_paths(ann, a), folder_paths(ann, c)
    refused = [
        ("an unknown folder", 987654, "modify", {"Name": "X", "PID": 0}, "501"),
        ("an unknown parent", 987654, "add", {"Name": "X"}, "501"),
        ("deleting an unknown folder", 987654, "delete", {}, "501"),
        ("a folder moved below itself", a, "modify", {"Name": "A", "PID": c}, "101"),
        ("a folder moved into itself", b, "modify", {"Name": "B", "PID": b}, "101"),
        ("an empty name", 0, "add", {"Name": " \u3000 "}, "10204"),
        ("an empty new name", b, "modify", {"Name": "", "PID": a}, "10204"),
        ("a name its parent has", 0, "add", {"Name": "A"}, "13701"),
        ("a renaming to a sibling's name", ids["D"], "modify", {"Name": "A", "PID": 0}, "13701"),
        ("a move next to its namesake", ids["D > B"], "modify", {"Name": "B", "PID": a}, "13701"),
        ("a move into a folder he may not use", b, "modify", {"Name": "B", "PID": locked}, "13791"),
        ("a folder that is not empty", a, "delete", {}, "10103"),
        # A control byte or a lead byte without its trail byte would break every page naming it.
        ("a name with a control byte", 0, "add", {"Name": "X\x01Y"}, "10207"),
        ("a name with a lone lead byte", 0, "add", {"Name": "X\udc88"}, "10207"),
        ("a new name with a lone lead byte", b, "modify", {"Name": "B\udc81", "PID": a}, "10207"),
        ("a memo with a control byte", 0, "add", {"Name": "X", "Memo": "m\x1bm"}, "10207"),
        ("a new memo with a lone lead byte", b, "modify", {"Name": "B", "PID": a, "Memo": "\udc9f"}, "10207"),
    ]
    for what, folder, op, fields, code in refused:
        answer = folder_post(ann, folder, op, **fields)
        expect(answer["location"] == "" and code_of(answer) == code,
               "%s: %r %r, not %s" % (what, answer["location"], code_of(answer), code))
    expect((folder_paths(ann, a), folder_paths(ann, c)) == before, "refused changes changed the folders")


def check_top_page(base, visitors, uids):
    """The top page as a table: for each visitor and each folder, exactly the folders and
    libraries he may read are named, and no other name or memo is in the bytes."""
    ann = visitors["ann"]
    # Folders: open to all, to logged-in users only, to ann only; each with a library and a memo.
    for name in ("F-open", "F-users", "F-ann"):
        answer = folder_post(ann, 0, "add", Name=name, Memo=name + "-memo")
        expect("folder=added" in answer["location"], "%s not added: %r" % (name, code_of(answer)))
    paths = {}
    for name in ("F-open", "F-users", "F-ann"):
        text = ann.get("page=DBIndex&rw=pr&Plus=1")["text"]
        found = re.search(r'id="tv_folder(\d+)" href="[^"]*">%s</a>' % name, text)
        paths[name] = int(found.group(1)) if found else 0
    for name, rights in (("F-open", {"All": 15}), ("F-users", {"User": 15}), ("F-ann", {str(uids["ann"]): 15})):
        answer = folder_post(ann, paths[name], "rights", **rights)
        expect("saved=1" in answer["location"], "rights of %s not saved: %r" % (name, code_of(answer)))
    libraries = {0: "L-top", paths["F-open"]: "L-open", paths["F-users"]: "L-users", paths["F-ann"]: "L-ann"}
    for folder, name in libraries.items():
        create_library(ann, name, [("f", "String")], memo=name + "-memo", folder=folder)
    # Who may read what: every name and memo a visitor may see, per folder shown.
    readable = {
        "guest": {"F-open"},
        "bob": {"F-open", "F-users"},
        "ann": {"F-open", "F-users", "F-ann"},
    }
    every = {"F-open", "F-users", "F-ann", "L-top", "L-open", "L-users", "L-ann"}
    for who, folders in readable.items():
        visitor = visitors[who]
        for shown in [0] + [paths[f] for f in ("F-open", "F-users", "F-ann")]:
            name = [f for f in paths if paths[f] == shown]
            # Opening every folder passes the gate whatever is asked for: a folder the visitor
            # may not read is then not shown, the top is.
            if name and name[0] not in folders:
                name = []
            text = visitor.get("page=DBIndex&rw=pr&Plus=1&ID=%d" % shown)["text"]
            want = set(folders)
            if not name:
                want |= {"L-top", "L-top-memo"}
            else:
                folder = paths[name[0]]
                want |= {name[0] + "-memo", libraries[folder], libraries[folder] + "-memo"}
            for text_name in every | {n + "-memo" for n in every}:
                present = re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(text_name), text) is not None
                expect(present == (text_name in want), "%s asking for folder %d: %s is %s" % (
                    who, shown, text_name, "there" if present else "missing"))
    # Asking for a folder by number does not open what the visitor may not read.
    for who, folder, kind in (("guest", "F-users", "login"), ("bob", "F-ann", "13790"), ("guest", "F-ann", "login")):
        answer = visitors[who].get("page=DBIndex&ID=%d" % paths[folder])
        got = "login" if 'id="DBLogin"' in answer["text"] else code_of(answer)
        expect(got == kind, "%s asking for %s: %r, not %s" % (who, folder, got, kind))
        expect(folder not in answer["text"] and libraries[paths[folder]] not in answer["text"],
               "%s asking for %s sees its names" % (who, folder))
    return paths


def check_memo(base, ann, bob, did):
    """A library's memo until the reader hides it: untouched is shown, the choice is each
    reader's own (a guest's in his session)."""
    def probe(visitor):
        found = re.search(r"\[([^\]]*)\]", visitor.get("page=MemoVisible&DID=%d" % did)["text"])
        return found.group(1) if found else None

    def memo_shown(visitor):
        return 'id="tv_libmemo"' in visitor.get("page=DBView&DID=%d" % did)["text"]

    expect(probe(ann) == "1" and memo_shown(ann), "an untouched memo is hidden from ann")
    answer = ann.post({"page": "DBView", "CSRFTicket": ann.ticket(), "rw": "pr", "DID": did, "op": "memo", "Visible": "0"})
    expect("page=DBView" in answer["location"], "ann could not hide the memo: %r" % code_of(answer))
    expect(probe(ann) == "0" and not memo_shown(ann), "ann's hidden memo is still shown")
    expect(probe(bob) == "1" and memo_shown(bob), "ann's choice hid the memo from bob")
    guest, other = Visitor(base), Visitor(base)
    expect(probe(guest) == "1" and memo_shown(guest), "a guest does not see the memo")
    answer = guest.post({"page": "DBView", "CSRFTicket": guest.ticket(), "DID": did, "op": "memo", "Visible": "0"})
    expect(probe(guest) == "0" and not memo_shown(guest), "the guest's hidden memo is still shown: %r" % code_of(answer))
    expect(probe(other) == "1", "one guest's choice hid the memo from another")
    ann.post({"page": "DBView", "CSRFTicket": ann.ticket(), "rw": "pr", "DID": did, "op": "memo", "Visible": "1"})
    expect(probe(ann) == "1" and memo_shown(ann), "ann could not show the memo again")


# Addresses that a browser reads as a script address once it has decoded their references and
# dropped the tabs, line breaks and leading control bytes within them.
ENCODED_SCRIPT_ADDRESSES = ["javascript&colon;alert(1)", "JaVaScRiPt&colon;alert(1)", "javascript&#58;alert(1)",
                            "javascript&#x3a;alert(1)", "javascript&#X3A;alert(1)", "java&Tab;script&#x3A;alert(1)",
                            "java\tscript:alert(1)", " \x01javascript:alert(1)"]


def check_links(admin, ann, guest, did, other):
    """Own links and a library's links: added through their pages, shown where they belong;
    refused addresses add nothing."""
    def post(visitor, owner, op, **fields):
        form = {"page": "DBMyLinks", "CSRFTicket": visitor.ticket(), "rw": "in" if owner else "pr", "DID": owner, "op": op}
        form.update(fields)
        return visitor.post(form)

    def listed(visitor, owner):
        text = visitor.get("page=DBMyLinks&DID=%d" % owner)["text"]
        return re.findall(r'name="MyLink" value="(\d+)"[^>]*></td><td><a class="[^"]*" href="([^"]*)">([^<]*)</a>', text)

    for _ in range(2):
        answer = post(ann, 0, "library", AddDID=[str(did)])
        expect("saved=1" in answer["location"], "ann's library link not added: %r" % code_of(answer))
    links = listed(ann, 0)
    expect(len(links) == 1 and links[0][2] == "L-open", "a library added twice is linked %r" % links)
    # Already linked, the library is no longer offered for the own list; a library's list still offers it.
    for owner, offered in ((0, False), (other, True)):
        shown = 'id="tv_add%d"' % did in ann.get("page=DBMyLinks&DID=%d" % owner)["text"]
        expect(shown == offered, "list %d: the linked library is %s" % (owner, "offered" if shown else "not offered"))
    answer = post(ann, 0, "url", URL=" https://example.com/a?b=1&c=2 ", Alias="<site>")
    expect("saved=1" in answer["location"], "ann's address link not added: %r" % code_of(answer))
    before = listed(ann, 0)
    for url, code in [("javascript:alert(1)", "14005"), ("http://", "10204"), ("", "10204")] + \
            [(url, "14005") for url in ENCODED_SCRIPT_ADDRESSES]:
        answer = post(ann, 0, "url", URL=url, Alias="x")
        expect(code_of(answer) == code, "the address %r: %r, not %s" % (url, code_of(answer), code))
    expect(listed(ann, 0) == before, "refused addresses changed the links")
    top = ann.get("page=DBIndex")["text"]
    expect('href="https://example.com/a?b=1&amp;c=2">&lt;site&gt;</a>' in top, "the top page does not show ann's address link")
    # An allowed address holding a reference is written with that "&" escaped too: the browser
    # follows the address as stored.
    answer = post(ann, 0, "url", URL="https://example.com/?q=a&amp;b", Alias="ref")
    expect("saved=1" in answer["location"], "an address holding a reference not added: %r" % code_of(answer))
    expect('href="https://example.com/?q=a&amp;amp;b">ref</a>' in ann.get("page=DBIndex")["text"],
           "the top page writes a stored reference of an address as a reference")
    post(ann, 0, "remove", MyLink=[link[0] for link in listed(ann, 0) if link[2] == "ref"])
    expect("L-open</a></li>" in top, "the top page does not show ann's library link")
    answer = guest.get("page=DBMyLinks")
    expect('id="DBLogin"' in answer["text"], "a guest reaches the own links page")
    # Removing one link keeps the other.
    post(ann, 0, "remove", MyLink=[before[0][0]])
    expect([link[0] for link in listed(ann, 0)] == [before[1][0]], "removing a link left %r" % listed(ann, 0))

    # The library's links, kept by its manager and shown on its page to its readers.
    answer = post(ann, did, "url", URL="https://example.org/help", Alias="help-link")
    expect("saved=1" in answer["location"], "the library's link not added: %r" % code_of(answer))
    post(ann, did, "library", AddDID=[str(other)])
    page = guest.get("page=DBView&DID=%d" % did)["text"]
    expect('href="https://example.org/help">help-link</a>' in page, "the library's page does not show its link")
    expect("L-ann" not in page, "the library's page names a linked library the guest may not read")
    expect('href="https://example.org/help">help-link</a>' not in ann.get("page=DBIndex")["text"],
           "a library's link shows among the user's own")

    # Application links: added by the administrator, shown on the top page to everyone.
    ticket = re.search(r'name="CSRFTicket" value="([^"]*)"', admin.get("page=DBAppLinks")["text"])
    ticket = ticket.group(1) if ticket else ""
    for name, url in (("app-one", "https://example.net/one"), ("app-two", "https://example.net/two")):
        answer = admin.post({"page": "DBAppLinks", "CSRFTicket": ticket, "rw": "db", "op": "add", "Name": name, "Url": url,
                             "IsNewWindow": "1"})
        expect("saved=1" in answer["location"], "the application link %s not added: %r" % (name, code_of(answer)))
    for url in ["javascript:alert(1)"] + ENCODED_SCRIPT_ADDRESSES:
        answer = admin.post({"page": "DBAppLinks", "CSRFTicket": ticket, "rw": "db", "op": "add", "Name": "bad",
                             "Url": url})
        expect(code_of(answer) == "14005", "a hostile application link %r: %r" % (url, code_of(answer)))
    answer = admin.post({"page": "DBAppLinks", "CSRFTicket": ticket, "rw": "db", "op": "display", "AppLinkColumn": "1",
                         "AppLinkStyle": "text"})
    expect("saved=1" in answer["location"], "the display of the application links not saved: %r" % code_of(answer))
    for visitor in (guest, ann):
        top = visitor.get("page=DBIndex")["text"]
        shown = re.findall(r'<a class="tv-applink" id="tv_applink\d+" href="([^"]*)" target="_blank">([^<]*)</a>', top)
        expect([name for _, name in shown] == ["app-one", "app-two"] and "javascript:" not in top,
               "the top page shows the application links %r" % shown)
        expect(top.count("</tr><tr>") >= 1, "one link to a row is not kept")
        expect('id="tv_editapplinks"' not in top, "the top page offers the application links' editing to a non-administrator")
    expect('id="tv_editapplinks"' in admin.get("page=DBIndex")["text"], "the administrator is not offered the application links")


def main():
    base = sys.argv[1]
    admin = install(base, [("ann", "ann-pw"), ("bob", "bob-pw")], guests=True)
    uids = user_ids(admin)
    ann, bob, guest = Visitor(base), Visitor(base), Visitor(base)
    ann.login("ann", "ann-pw")
    bob.login("bob", "bob-pw")

    # Three deep, and a second top folder holding a namesake of B.
    for parent, name in ((0, "A"), ("A", "B"), ("A > B", "C"), (0, "D"), ("D", "B"), (0, "Locked")):
        parent_id = folder_paths_of_tree(ann).get(parent, 0) if parent else 0
        expect(parent_id or not parent, "no folder %s to add %s to" % (parent, name))
        answer = folder_post(ann, parent_id, "add", Name=name, Memo="memo " + name,
                             MemoHtml='<p>kept</p><script>alert(1)</script><img src="x" onerror="alert(2)">')
        expect("folder=added" in answer["location"], "folder %s not added: %r" % (name, code_of(answer)))
    ids = folder_paths_of_tree(ann)
    if len(ids) != 6:
        print("the folders made: %r" % ids)
        return 1
    # The rich-text memo is stored as the shared filter gives it back.
    stored = ann.get("page=FolderMemo&ID=%d" % ids["A > B > C"])["text"]
    stored = html.unescape(re.search(r"\[([^\]]*)\]", stored).group(1)) if "[" in stored else ""
    expect("<p>kept</p>" in stored and "script" not in stored.lower() and "onerror" not in stored.lower(),
           "the folder's rich-text memo is stored as %r" % stored)
    answer = folder_post(ann, ids["Locked"], "rights", **{str(uids["bob"]): 15})
    expect("saved=1" in answer["location"], "the locked folder's rights not saved: %r" % code_of(answer))

    check_open(ann, ids, base)
    check_bad_input(ann, ids, ids["Locked"])
    visitors = {"ann": ann, "bob": bob, "guest": guest}
    paths = check_top_page(base, visitors, uids)
    dids = {}
    for name in ("L-open", "L-ann"):
        found = re.search(r'DID=(\d+)">%s</a>' % name, ann.get("page=DBIndex&ID=%d" % paths["F-" + name[2:]])["text"])
        dids[name] = int(found.group(1)) if found else 0
    check_memo(base, ann, bob, dids["L-open"])
    check_links(admin, ann, guest, dids["L-open"], dids["L-ann"])

    # A folder renamed and moved is found at its new place, and an empty one deleted.
    answer = folder_post(ann, ids["D > B"], "modify", Name="E", PID=ids["A > B"], Memo="moved")
    expect("folder=saved" in answer["location"], "the move was refused: %r" % code_of(answer))
    after = folder_paths_of_tree(ann)
    expect("A > B > E" in after and "D > B" not in after, "after the move: %r" % sorted(after))
    answer = folder_post(ann, after.get("A > B > E", 0), "delete")
    expect("folder=deleted" in answer["location"] and "A > B > E" not in folder_paths_of_tree(ann),
           "the empty folder was not deleted: %r" % code_of(answer))

    # Every page as it shows a filled tree and lists, to a user, a guest and the administrator.
    for visitor, query in ((ann, "page=DBIndex&rw=pr&Plus=1"), (guest, "page=DBIndex&Plus=1"),
                           (ann, "page=DBIndex&ID=%d" % ids["A > B > C"]), (ann, "page=DBFolderEdit&ID=%d" % ids["A"]),
                           (ann, "page=DBFolderEdit"), (ann, "page=DBMyLinks"), (ann, "page=DBMyLinks&DID=%d" % dids["L-open"]),
                           (guest, "page=DBView&DID=%d" % dids["L-open"]), (admin, "page=DBAppLinks")):
        answer = visitor.get(query)
        expect(answer["status"] == 200 and not code_of(answer), "%s: %r" % (query, code_of(answer)))
        lint(answer["text"], query)

    if failures:
        print("\n".join(failures))
        return 1
    print("ok")
    return 0


def folder_paths_of_tree(visitor):
    """{path: id} of every folder, read from the move list of the top folder's page."""
    text = visitor.get("page=DBIndex&rw=pr&Plus=1")["text"]
    first = re.search(r'id="tv_folder(\d+)" href', text.replace('id="tv_folder0"', ""))
    if not first:
        return {}
    paths = folder_paths(visitor, int(first.group(1)))
    # The page offers every folder but its own.
    own = re.search(r'<h2 id="tv_heading">[^<]*\u300c([^<]*)\u300d</h2>',
                    visitor.get("page=DBFolderEdit&ID=%s" % first.group(1))["text"])
    if own:
        paths[html.unescape(own.group(1))] = int(first.group(1))
    return paths


if __name__ == "__main__":
    sys.exit(main())
