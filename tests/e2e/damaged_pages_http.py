"""What the people who deal with a damaged store see and do, through lighttpd:

    damaged_pages_http.py BASE_URL PROGRAM_DIR SOURCE_DIR pages|restore|ownstore

pages: every page template that takes a library number, asked for a library whose store is cut
short, by the administrator, the library's manager (hanako) and another user (taro): each answer
is a whole error page (the header bar, the words, the end of the page), the library's name only
to the first two.
restore: the administrator's 「ライブラリの復元」 on a cut store: refused with words and nothing
changed without a mirror, with another library's mirror and with a mirror cut short; with its own
whole mirror (sent twice at once) the library comes back with its records, the cut file is kept
as ".bak", and the words give the count of records and the kept file's name; asked again, it
says that nothing was needed and changes nothing; a store saying its mirror lags (7 records
answered, the mirror holding 3) is refused with words and nothing changes. The damaged row's
words on the top page lead the administrator there, and nobody else. Prints "restored=N".
ownstore: taro's own store (drafts, personal settings) cut short, with status bytes 2 and 3 set,
and missing: taro logs in, opens the top page, adds a record to a library and reads it back;
the pages say that his own store cannot be read while it is damaged, and the file stays as it
was. Prints "ownstore=users/N.odb" for the caller's look at the system log.
Prints "ok" or what failed.
"""
import glob
import os
import re
import resource
import subprocess
import sys
import threading

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from damaged_library_http import CANNOT_OPEN, KEPT, add_one_record, admin_visitor, user_visitor  # noqa: E402
from field_pages_http import Visitor, code_of, create_library, expect, install, number_in, verdict  # noqa: E402

# Pages that name a library number without being the library's: the restore preselects it, the
# new library's page names the library it made.
NOT_THE_LIBRARYS = {"DBRestore", "DBDatabaseAdd"}
UNREADABLE_OWN = 'id="tv_profileunreadable"'


def library_pages(source):
    """The page templates (not the parts) that read a library number."""
    pages = []
    for path in sorted(glob.glob(os.path.join(source, "ui", "page", "*.html"))):
        name = os.path.basename(path)[:-5]
        if name.startswith("part.") or name in NOT_THE_LIBRARYS:
            continue
        if "$DID" in open(path, encoding="cp932").read():
            pages.append(name)
    return pages


def whole_answer(answer):
    """What is missing from a page that refuses: the header bar, the words (an error's, or the
    gate's own form asking for the administrator's password or a user's login), the page's foot."""
    text = answer["text"]
    missing = []
    if 'id="tv_menu"' not in text:
        missing.append("no header bar")
    words = re.search(r'<p class="tv-error"[^>]*>([^<]+)', text)
    if not words and 'id="DBLoginAdmin"' not in text and 'name="_Account"' not in text:
        missing.append("no words")
    if 'role="contentinfo"' not in text:
        missing.append("no foot of the page")
    return missing


def pages(base, root, source):
    install(base, [("hanako", "hana-pw"), ("taro", "taro-pw")], guests=True)
    owner = user_visitor(base, "hanako", "hana-pw")
    good = create_library(owner, "good", [("subject", "String")])
    broken = create_library(owner, "broken", [("subject", "String")])
    add_one_record(owner, good, "goodword in good")
    add_one_record(owner, broken, "word in broken")
    os.truncate(os.path.join(root, "tva", "data", "db", "%d.qel" % broken), 3000)
    visitors = {"admin": admin_visitor(base), "hanako": owner, "taro": user_visitor(base, "taro", "taro-pw")}
    names = library_pages(source)
    expect(len(names) > 40, "only %d pages take a library number" % len(names))
    for page in names:
        for who, visitor in visitors.items():
            answer = visitor.get("page=%s&DID=%d" % (page, broken))
            what = "%s, %s" % (page, who)
            if answer["status"] == 302:
                expect(False, "%s: sent to %r instead of the words" % (what, answer["location"]))
                continue
            missing = whole_answer(answer)
            expect(not missing, "%s: %s (code %r): %r" % (what, ", ".join(missing), code_of(answer),
                                                          answer["text"][-300:]))
            named = "ライブラリ「broken」" in answer["text"] or ">broken<" in answer["text"]
            if who == "taro":
                expect(not named, "%s: the damaged library's name is shown" % what)
            elif code_of(answer) == "401":
                # A portlet's page names no library in its words.
                expect(KEPT in answer["text"] and ("ライブラリ「broken」" + CANNOT_OPEN in answer["text"] or
                                                   page.startswith("PLM")),
                       "%s: the words do not name the damaged library" % what)
    # The healthy library's pages answer as ever.
    expect(not code_of(owner.get("page=DBLibrarySettings&DID=%d" % good)), "good's settings refused")


def at_once(ask, n):
    """n answers of ask, sent together from as many threads (a double click, two tabs)."""
    answers = [None] * n
    start = threading.Barrier(n)

    def one(k):
        start.wait()
        answers[k] = ask()

    threads = [threading.Thread(target=one, args=(k,)) for k in range(n)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return answers


def restore(base, root, source):
    install(base, [("hanako", "hana-pw")], guests=True)
    owner = user_visitor(base, "hanako", "hana-pw")
    good = create_library(owner, "good", [("subject", "String")])
    lib = create_library(owner, "lib", [("subject", "String")])
    add_one_record(owner, good, "word in good")
    for text in ("first restoreword", "second restoreword"):
        add_one_record(owner, lib, text)
    print("restored=%d" % lib)
    data = os.path.join(root, "tva", "data", "db")
    store = os.path.join(data, "%d.qel" % lib)
    whole = {path: open(path, "rb").read() for path in (store, store + ".mrr")}
    os.truncate(store, 3000)
    cut = open(store, "rb").read()
    admin = admin_visitor(base)

    def ask():
        return admin.post({"page": "DBRestore", "CSRFTicket": admin.ticket(), "DID": lib})

    def foreign():
        with open(store + ".mrr", "wb") as f:
            f.write(open(os.path.join(data, "%d.qel.mrr" % good), "rb").read())

    def cut_mirror():
        with open(store + ".mrr", "wb") as f:
            f.write(whole[store + ".mrr"][:3000])

    # The top page's words lead the administrator to the restore, and only him.
    top = admin.get("page=DBIndex")["text"]
    expect('id="tv_restorelib%d" href="db?page=DBRestore&amp;DID=%d"' % (lib, lib) in top.replace(base + "/", ""),
           "the administrator's top page does not lead to the restore: %r" %
           re.findall(r'<p class="tv-error".*?</p>', top, re.S))
    expect("tv_restorelib" not in owner.get("page=DBIndex")["text"], "the manager is led to the restore")
    # So do the damaged library's own pages; the manager is sent to the administrator.
    for page in ("DBView", "DBRecordEdit", "DBLibrarySettings"):
        text = admin.get("page=%s&DID=%d" % (page, lib))["text"].replace(base + "/", "")
        expect('id="tv_restorelib%d" href="db?page=DBRestore&amp;DID=%d"' % (lib, lib) in text and
               "管理者に連絡してください" not in text, "%s: the administrator is not led to the restore" % page)
        text = owner.get("page=%s&DID=%d" % (page, lib))["text"]
        expect("tv_restorelib" not in text and "管理者に連絡してください" in text,
               "%s: the manager's words on the damaged library" % page)
    shown = admin.get("page=DBRestore&DID=%d" % lib)["text"]
    expect('<option value="%d" selected>' % lib in shown, "the restore page does not preselect the library")

    for how, damage, code in (("no mirror", lambda: os.remove(store + ".mrr"), "13960"),
                              ("another library's mirror", foreign, "13962"),
                              ("a mirror cut short", cut_mirror, "13961")):
        damage()
        mirror = open(store + ".mrr", "rb").read() if os.path.exists(store + ".mrr") else None
        answer = ask()
        expect(code_of(answer) == code and re.search(r'id="tv_message">[^<]*復元できません', answer["text"]),
               "%s: answered %r: %r" % (how, code_of(answer) or answer["location"], answer["text"][-400:]))
        expect(open(store, "rb").read() == cut, "%s: the store was changed" % how)
        now = open(store + ".mrr", "rb").read() if os.path.exists(store + ".mrr") else None
        expect(now == mirror, "%s: the mirror was changed" % how)
        expect(not os.path.exists(store + ".bak"), "%s: a .bak was left" % how)
        expect(code_of(owner.get("page=DBView&DID=%d" % lib)) == "401", "%s: the library opens" % how)
    with open(store + ".mrr", "wb") as f:
        f.write(whole[store + ".mrr"])
    # The manager may not restore: the page is the administrator's.
    refused = owner.post({"page": "DBRestore", "CSRFTicket": owner.ticket(), "DID": lib})
    expect(refused["status"] != 302 and open(store, "rb").read() == cut and not os.path.exists(store + ".bak"),
           "the manager's restore: %r" % (code_of(refused) or refused["location"]))
    # Sent twice at once (a double click): one restores, the other finds nothing left to do or
    # the store busy; the kept file is the cut one either way.
    answers = at_once(ask, 2)
    hows = sorted("how=%s" % number_in(a["location"], "how") if a["status"] == 302 else "code " + code_of(a)
                  for a in answers)
    expect(hows in (["how=0", "how=2"], ["code 102", "how=2"]), "sent twice at once: %r" % hows)
    done = next((a for a in answers if number_in(a["location"], "how") == 2), None)
    expect(done is not None and "restored=%d" % lib in done["location"],
           "with its own mirror: %r" % [code_of(a) or a["location"] for a in answers])
    expect(os.path.exists(store + ".bak") and open(store + ".bak", "rb").read() == cut,
           "the cut store is not kept as .bak")
    # The words say what the library holds now and where the replaced file stays.
    words = re.search(r'id="tv_restored">(.*?)</p>', admin.get(done["location"].split("?", 1)[1])["text"], re.S)
    expect(words and 'id="tv_restoredcount">2</span>' in words.group(1) and
           'id="tv_restoredbak">db/%d.qel.bak</span>' % lib in words.group(1),
           "the restore's words: %r" % (words.group(1) if words else None))
    listed = owner.get("page=DBView&DID=%d" % lib)
    expect(not code_of(listed) and listed["text"].count("restoreword") >= 2,
           "the restored library does not list its records: %r" % (code_of(listed) or listed["text"][-300:]))
    add_one_record(owner, lib, "third restoreword")
    expect("tv_unopenable" not in admin.get("page=DBIndex")["text"], "the top page still shows the damage")

    # A library that needs no restore: said so, and no file changed.
    files = {path: open(path, "rb").read() for path in (store, store + ".mrr", store + ".bak")}
    answer = ask()
    expect(answer["status"] == 302 and number_in(answer["location"], "how") == 0,
           "a healthy library's restore: %r" % (code_of(answer) or answer["location"]))
    shown = admin.get(answer["location"].split("?", 1)[1])["text"] if answer["status"] == 302 else ""
    expect('id="tv_notneeded"' in shown and "復元する必要はありません" in shown and 'id="tv_restored"' not in shown,
           "a healthy library's words: %r" % re.findall(r'<p class="tv-notice".*?</p>', shown, re.S))
    for path, body in files.items():
        expect(open(path, "rb").read() == body, "a healthy library's restore changed %s" % os.path.basename(path))

    # 7 answered records, the mirror put back to its state of 3, the store saying that its
    # commit was cut and its mirror lags: the restore would drop the 4 newest. Refused with words
    # that say why, whoever asks and however often; nothing changes.
    three = open(store + ".mrr", "rb").read()
    for n in range(4, 8):
        add_one_record(owner, lib, "record %d restoreword" % n)
    with open(store, "r+b") as f:
        f.seek(2)
        f.write(b"\1\1")
    with open(store + ".mrr", "wb") as f:
        f.write(three)
    files = {path: open(path, "rb").read() for path in (store, store + ".mrr", store + ".bak")}
    together = at_once(ask, 2)
    expect(sorted(code_of(a) for a in together) in (["13963", "13963"], ["102", "13963"]),
           "a mirror that lags, sent twice at once: %r" % [code_of(a) or a["location"] for a in together])
    answer = ask()
    expect(code_of(answer) == "13963" and
           re.search(r'id="tv_message">[^<]*控えから戻すとその変更が失われるため、復元しません', answer["text"]),
           "a mirror that lags: answered %r: %r" % (code_of(answer) or answer["location"], answer["text"][-400:]))
    for path, body in files.items():
        expect(open(path, "rb").read() == body, "a mirror that lags: %s changed" % os.path.basename(path))
    expect(code_of(owner.get("page=DBView&DID=%d" % lib)) == "401", "a mirror that lags: the library opens")


def ownstore(base, root, source):
    install(base, [("hanako", "hana-pw"), ("taro", "taro-pw")])
    owner = user_visitor(base, "hanako", "hana-pw")
    # taro may add to and read the library: everybody's right of a new library's form.
    good = create_library(owner, "good", [("subject", "String")])
    add_one_record(owner, good, "by hanako")
    users = os.path.join(root, "tva", "data", "users")
    before = set(os.listdir(users)) if os.path.isdir(users) else set()
    taro = user_visitor(base, "taro", "taro-pw")
    taro.get("page=DBIndex")
    made = sorted(n for n in set(os.listdir(users)) - before if n.endswith(".odb"))
    if len(made) != 1:
        raise SystemExit("taro's own store was not made: %r" % sorted(os.listdir(users)))
    store = os.path.join(users, made[0])
    print("ownstore=users/%s" % made[0])
    kept = {path: open(path, "rb").read() for path in (store, store + ".mrr") if os.path.exists(path)}

    def cut():
        os.truncate(store, 3000)

    def lagging():
        with open(store, "r+b") as f:
            f.seek(2)
            f.write(b"\1\1")

    for n, (how, damage) in enumerate((("cut to 3,000 bytes", cut), ("bytes 2 and 3 set", lagging),
                                       ("missing", lambda: os.remove(store)))):
        damage()
        damaged = open(store, "rb").read() if os.path.exists(store) else None
        visitor = user_visitor(base, "taro", "taro-pw")
        top = visitor.get("page=DBIndex")
        expect(not code_of(top) and 'id="tv_hlogout"' in top["text"] and ">good<" in top["text"],
               "%s: taro's top page: %r" % (how, code_of(top) or top["text"][-300:]))
        expect((UNREADABLE_OWN in top["text"]) == (damaged is not None),
               "%s: the top page's words on taro's own store" % how)
        text = "taro's record %d" % n
        add_one_record(visitor, good, text)
        listed = visitor.get("page=DBView&DID=%d" % good)
        expect(not code_of(listed) and text in listed["text"], "%s: taro's record is not listed" % how)
        if damaged is not None:
            expect(open(store, "rb").read() == damaged, "%s: taro's damaged store was changed" % how)
        for path, body in kept.items():
            with open(path, "wb") as f:
                f.write(body)
    again = user_visitor(base, "taro", "taro-pw").get("page=DBIndex")
    expect(UNREADABLE_OWN not in again["text"], "taro's store put back is still said to be unreadable")


def top_page_under_limit(base, root, visitor, limit):
    """The top page as visitor sees it, from the CGI program run with its descriptor limit at
    limit: (status line's error code or "", text)."""
    jar = next(h.cookiejar for h in visitor.opener.handlers if hasattr(h, "cookiejar"))
    cookies = "; ".join("%s=%s" % (c.name, c.value) for c in jar)
    port = base.rsplit(":", 1)[1]
    reports = os.path.join(root, "sanitizer-report")
    env = {"PATH": "/usr/bin:/bin", "GATEWAY_INTERFACE": "CGI/1.1", "REQUEST_METHOD": "GET",
           "QUERY_STRING": "page=DBIndex", "SCRIPT_NAME": "/db", "SERVER_NAME": "127.0.0.1", "SERVER_PORT": port,
           "SERVER_PROTOCOL": "HTTP/1.1", "REMOTE_ADDR": "127.0.0.1", "HTTP_HOST": "127.0.0.1:" + port,
           "HTTP_COOKIE": cookies, "ASAN_OPTIONS": "detect_leaks=0:log_path=" + reports,
           "UBSAN_OPTIONS": "log_path=" + reports}

    def lowered():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

    run = subprocess.run([os.path.join(root, "db")], env=env, cwd=root, stdin=subprocess.DEVNULL,
                         capture_output=True, preexec_fn=lowered, timeout=600)
    head, _, body = run.stdout.partition(b"\r\n\r\n")
    found = re.search(rb"X-Torvik-Error: (\d+)", head)
    return (found.group(1).decode() if found else ""), body.decode("cp932", "replace")


def descriptors(base, root, source, count, limit):
    """count libraries of hanako's; her top page with the CGI program's descriptor limit at limit
    lists each as healthy, and with a limit too low for the page it answers the error it is:
    never a library shown as damaged."""
    install(base, [("hanako", "hana-pw")])
    owner = user_visitor(base, "hanako", "hana-pw")
    made = [create_library(owner, "lib%d" % n, [("subject", "String")]) for n in range(count)]
    add_one_record(owner, made[-1], "the last library's record")
    code, text = top_page_under_limit(base, root, owner, limit)
    listed = set(int(n) for n in re.findall(r"<tr><td>(\d+)</td>", text))
    expect(not code and listed == set(made), "limit %d: top page code %r, %d of %d listed" %
           (limit, code, len(listed & set(made)), count))
    expect("tv_unopenable" not in text, "limit %d: a library is shown as damaged" % limit)
    for low in (limit // 2, 24, 16):
        code, text = top_page_under_limit(base, root, owner, low)
        expect("tv_unopenable" not in text, "limit %d: a library is shown as damaged" % low)
        expect(code in ("", "102", "4"), "limit %d: answered %r" % (low, code))


def main():
    base, root, source, part = sys.argv[1:5]
    print("part=%s" % part)
    if part == "descriptors":
        descriptors(base, root, source, int(sys.argv[5]), int(sys.argv[6]))
    else:
        {"pages": pages, "restore": restore, "ownstore": ownstore}[part](base, root, source)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
