"""What the user sync's test (tests/e2e/user_sync_test.cc) does through the pages, on an empty
program directory served by lighttpd:

    user_sync_http.py BASE_URL setup
        the installation through its pages (the administrator's password "kanri-pw"), users
        hanako, jiro and saburo added on the users page, each of whom logs in and opens the top
        page, which makes the user's own store; and the shared login switched on (mode 1, key
        "sync-key", domain "example.com") by the administrator on the settings page.
    user_sync_http.py BASE_URL ombrel FIXTURE_DIR
        the administrator connects the users of another product's installation made in
        FIXTURE_DIR (a copy of the users store), as DBAdminOmbrel offers.

    user_sync_http.py BASE_URL made
        hanako makes the library "notes" (its manager) and a record in it; prints "DID RID".
    user_sync_http.py BASE_URL returns DID RID
        hanako, back after a list left her out, logs in with her password, reaches the library's
        field list (a manager's page) and changes her record.

Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import os
import re
import shutil
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from field_pages_http import (Visitor, add_record, code_of, create_library, expect, failures, field_rows,  # noqa: E402
                              form_fields, install)

USERS = [("hanako", "hana-pw"), ("jiro", "jiro-pw"), ("saburo", "sabu-pw")]
base_url = ""


def admin_visitor(base):
    visitor = Visitor(base)
    found = re.search(r'name="CSRFTicket" value="([^"]*)"', visitor.get("page=DBLoginAdmin")["text"])
    visitor.post({"page": "DBAdmin", "_System": "Admin", "Password": "kanri-pw",
                  "CSRFTicket": found.group(1) if found else ""})
    return visitor


def setup(base):
    admin = install(base, USERS)
    for account, password in USERS:
        visitor = Visitor(base)
        visitor.login(account, password)
        expect('id="tv_hlogout"' in visitor.get("page=DBIndex")["text"], "%s did not log in" % account)
    answer = admin.post({"page": "DBAdminSettings", "op": "commonauth", "rw": "db", "CSRFTicket": admin.ticket(),
                         "Enable": "1", "Mode": "1", "CookieName": "", "Password": "sync-key", "Retype": "sync-key",
                         "Expire": "30", "Domain": "example.com"})
    expect("saved=commonauth" in answer["location"], "the shared login was not set: %r" % (code_of(answer) or answer["text"][:300]))


def ombrel(base, program, fixture):
    admin = admin_visitor(base)
    install_dir = os.path.join(fixture, "Ombrel Server")
    os.makedirs(os.path.join(install_dir, "data"))
    with open(os.path.join(install_dir, "ombrel.exe"), "wb") as program_file:
        program_file.write(b"program")
    shutil.copyfile(os.path.join(program, "tva", "data", "dbuser.odb"), os.path.join(install_dir, "data", "ombrel.odb"))
    fields = form_fields(admin.get("page=DBAdminOmbrel")["text"], "tv_connectform")
    sent = [[name, value] for name, value in fields if name not in ("ConnectOmbrel", "ConnectDir", "op")]
    sent += [["ConnectOmbrel", "1"], ["ConnectDir", install_dir + "/"], ["op", "connect"]]
    answer = admin.post(sent)
    expect("saved=1" in answer["location"], "the connection was not saved: %r" % code_of(answer))


def hanako():
    visitor = Visitor(base_url)
    visitor.login(*USERS[0])
    return visitor


def made():
    owner = hanako()
    did = create_library(owner, "notes", [("title", "String")])
    fields = form_fields(owner.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
    fid = next((name for name, _ in fields if name.isdigit()), None)
    rid, answer = add_record(owner, did, {fid: "hanako's"} if fid else {})
    expect(rid is not None, "hanako's record was not added: %r" % code_of(answer))
    return "%d %s" % (did, rid)


def returns(did, rid):
    owner = hanako()
    listed = owner.get("page=DBFieldList&DID=%d" % did)
    expect([row[2] for row in field_rows(listed["text"])] == ["title"],
           "hanako no longer manages her library: %r" % (code_of(listed) or listed["text"][:300]))
    shown = owner.get("page=DBRecordEdit&DID=%d&RID=%d" % (did, rid))
    opened = owner.open(form_fields(shown["text"], "tv_openform"))
    form = form_fields(opened["text"], "tv_recordform")
    expect(form, "hanako's record does not open: %r" % (code_of(opened) or code_of(shown)))
    fid = next((name for name, _ in form if name.isdigit()), None)
    answer = owner.post([[name, "changed" if name == fid else value] for name, value in form])
    expect("RID=%d" % rid in answer["location"],
           "hanako's record was not changed: %r" % (code_of(answer) or answer["text"][:300]))


def main():
    global base_url
    base, command = sys.argv[1:3]
    base_url = base
    printed = "ok"
    if command == "setup":
        setup(base)
    elif command == "made":
        printed = made()
    elif command == "returns":
        returns(int(sys.argv[3]), int(sys.argv[4]))
    else:
        ombrel(base, sys.argv[3], sys.argv[4])
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print(printed)


if __name__ == "__main__":
    main()
