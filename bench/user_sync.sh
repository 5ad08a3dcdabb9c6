#!/usr/bin/env bash
# The groupware's user sync of 5,000 users in 50 groups through `db`: the first sync (every user
# and group made), a sync that renames every user, and one that changes nothing, each a whole
# request with the shared-login ticket, `db` run as the CGI program; beside them, in the same run, python3 doing
# the same merge of the same documents (xml.dom.minidom into an SQLite file, one transaction).
#   bench/user_sync.sh BUILD_DIR [ROUNDS] [USERS]
# BUILD_DIR is an optimised build (build/bench of `make bench`): its db. The installation and its
# shared login are made through the pages over lighttpd.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
rounds=${2:-3}
users=${3:-5000}
[ -x "$build/app/db" ] || { echo "missing $build/app/db" >&2; exit 2; }
work=$(mktemp -d /var/tmp/webdb-user-sync-XXXXXX)
server=""
trap '[ -n "$server" ] && { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }; rm -rf "$work"' EXIT
. "$here/bench/cgi_server.sh"
mkdir -p "$work/pages"
cp "$here"/ui/page/* "$work/pages/"
export WEBDB_PAGES="$work/pages"
trivial_cgi
start_server "$work/trivial"

python3 - "$here" "$base" "$work" "$rounds" "$users" <<'PY'
import base64, hashlib, hmac, os, sqlite3, statistics, subprocess, sys, time, urllib.parse
import xml.dom.minidom
here, base, work, rounds, users = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(here, "tests", "e2e"))
sys.path.insert(0, os.path.join(here, "bench"))
from field_pages_http import Visitor, code_of, install
from results import line

admin = install(base, [])
answer = admin.post({"page": "DBAdminSettings", "op": "commonauth", "rw": "db", "CSRFTicket": admin.ticket(),
                     "Enable": "1", "Mode": "1", "CookieName": "", "Password": "sync-key", "Retype": "sync-key",
                     "Expire": "30", "Domain": "example.com"})
if "saved=commonauth" not in answer["location"]:
    sys.exit("the shared login was not set: %r" % code_of(answer))
# The groupware's ticket, as the other products write the shared cookie.
payload = b":".join([base64.b64encode(b"ca_igulexb"), b".example.com", b"login", str(int(time.time()) + 86400).encode()])
signature = hmac.new(b"sync-key", payload, hashlib.sha256).hexdigest()
ticket = urllib.parse.quote(base64.b64encode(payload).decode() + ":" + signature, safe="")

GROUPS = 50
head = '<?xml version="1.0" encoding="Shift_JIS"?>\n'
groups_doc = head + "<groups>\n" + "".join(
    "<group><foreign_key>g%d</foreign_key><name>Group %d</name></group>\n" % (g, g) for g in range(GROUPS)) + "</groups>\n"


def users_doc(suffix):
    items = []
    for u in range(users):
        keys = "".join("<group>g%d</group>" % ((u + k) % GROUPS) for k in range(3))
        items.append("<user><foreign_key>u%d</foreign_key><name>\u5229\u7528\u8005 %d%s</name><password>pw</password>"
                     "<email>u%d@example.com</email><groups>%s</groups></user>\n" % (u, u, suffix, u, keys))
    return head + "<users>\n" + "".join(items) + "</users>\n"


def sync_db(users_text):
    """One sync request to db run as the CGI program, as lighttpd runs it (whose 1 MB body limit of
    make run is below the documents of 5,000 users)."""
    data = urllib.parse.urlencode([("page", "DBPellamUserSync"), ("auth", ticket), ("groups", groups_doc.encode("cp932")),
                                   ("users", users_text.encode("cp932"))]).encode()
    env = {"REQUEST_METHOD": "POST", "CONTENT_TYPE": "application/x-www-form-urlencoded",
           "CONTENT_LENGTH": str(len(data)), "QUERY_STRING": "", "SCRIPT_NAME": "/db", "SERVER_NAME": "127.0.0.1",
           "SERVER_PORT": "80", "REMOTE_ADDR": "127.0.0.1", "GATEWAY_INTERFACE": "CGI/1.1", "PATH": "/usr/bin:/bin"}
    program = os.path.join(work, "root")
    start = time.perf_counter()
    run = subprocess.run([os.path.join(program, "db")], input=data, env=env, cwd=program, capture_output=True)
    took = (time.perf_counter() - start) * 1000
    if b'<result status="ok"/>' not in run.stdout:
        sys.exit("the sync failed: %r" % run.stdout[:300])
    return took


db = sqlite3.connect(os.path.join(work, "reference.sqlite"), isolation_level=None)
db.executescript("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
                 "CREATE TABLE groups(id INTEGER PRIMARY KEY, key TEXT, name TEXT);"
                 "CREATE TABLE users(id INTEGER PRIMARY KEY, key TEXT, name TEXT, mail TEXT);"
                 "CREATE TABLE members(user INTEGER, grp INTEGER, PRIMARY KEY(user, grp));")


def text_of(element, name):
    found = element.getElementsByTagName(name)
    return "".join(n.data for n in found[0].childNodes if n.nodeType == n.TEXT_NODE).strip() if found else ""


def sync_reference(users_text):
    """The same merge in python3: parse both documents, claim by key, update what differs, make
    what is new, delete what is not named, one transaction."""
    start = time.perf_counter()
    groups = xml.dom.minidom.parseString(groups_doc.encode("cp932").replace(b"Shift_JIS", b"UTF-8"))
    listed = xml.dom.minidom.parseString(users_text.encode("utf-8").replace(b"Shift_JIS", b"UTF-8"))
    db.execute("BEGIN")
    have = {key: (gid, name) for gid, key, name in db.execute("SELECT id, key, name FROM groups")}
    seen = set()
    for group in groups.documentElement.getElementsByTagName("group"):
        key, name = text_of(group, "foreign_key"), text_of(group, "name")
        seen.add(key)
        if key not in have:
            have[key] = (db.execute("INSERT INTO groups(key, name) VALUES (?, ?)", (key, name)).lastrowid, name)
        elif have[key][1] != name:
            db.execute("UPDATE groups SET name = ? WHERE id = ?", (name, have[key][0]))
    for key in set(have) - seen:
        db.execute("DELETE FROM groups WHERE id = ?", (have.pop(key)[0],))
    known = {key: (uid, name, mail) for uid, key, name, mail in db.execute("SELECT id, key, name, mail FROM users")}
    seen = set()
    for user in listed.documentElement.getElementsByTagName("user"):
        key, name, mail = text_of(user, "foreign_key"), text_of(user, "name"), text_of(user, "email")
        seen.add(key)
        if key not in known:
            uid = db.execute("INSERT INTO users(key, name, mail) VALUES (?, ?, ?)", (key, name, mail)).lastrowid
        else:
            uid = known[key][0]
            if known[key][1:] != (name, mail):
                db.execute("UPDATE users SET name = ?, mail = ? WHERE id = ?", (name, mail, uid))
        wanted = {have[k.firstChild.data][0] for k in user.getElementsByTagName("groups")[0].childNodes
                  if k.nodeType == k.ELEMENT_NODE and k.firstChild is not None and k.firstChild.data in have}
        current = {g for (g,) in db.execute("SELECT grp FROM members WHERE user = ?", (uid,))}
        for g in wanted - current:
            db.execute("INSERT INTO members VALUES (?, ?)", (uid, g))
        for g in current - wanted:
            db.execute("DELETE FROM members WHERE user = ? AND grp = ?", (uid, g))
    for key in set(known) - seen:
        db.execute("DELETE FROM users WHERE id = ?", (known[key][0],))
        db.execute("DELETE FROM members WHERE user = ?", (known[key][0],))
    db.execute("COMMIT")
    return (time.perf_counter() - start) * 1000


first, renamed = users_doc(""), users_doc(" *")
results = {"made": ([sync_db(first)], [sync_reference(first)]), "renamed": ([], []), "unchanged": ([], [])}
for _ in range(rounds):
    for name, text in (("renamed", renamed), ("unchanged", renamed)):
        results[name][0].append(sync_db(text))
        results[name][1].append(sync_reference(text))
    results["renamed"][0].append(sync_db(first))
    results["renamed"][1].append(sync_reference(first))
for name, (ours, reference) in results.items():
    print(line("user sync of %d users, %s (python3 minidom + SQLite)" % (users, name), statistics.median(ours),
               statistics.median(reference), "ms"))
PY
