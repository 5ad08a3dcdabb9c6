"""One library whose store cannot be opened, and the rest of the installation, through lighttpd:

    damaged_library_http.py BASE_URL PROGRAM_DIR

On a fresh installation (guests let in; users hanako, who makes the libraries "good" and
"broken", and taro) each library gets a record. Every visitor (the administrator, hanako, taro
and a guest) then walks the top page, the login, the administration pages, the cross-library
search and good's pages once with nothing damaged; broken's store is then damaged in turn three
ways (cut to 3,000 bytes; status bytes 2 and 3 set, a cut store whose mirror lags; the file
gone) and put back between them, and after each damage the same walk must answer as before:
the same status and the same page, but for broken's row, which only hanako, its manager, still
sees, with the words that its data file cannot be opened and is kept, and the search's words that
broken was not searched, again to hanako (and the administrator) only. Broken's own pages answer
401 with those words; its name only to hanako. Prints "broken=NUMBER", then "ok" or what failed.
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from admin_pages_http import ticket_of  # noqa: E402
from commit_cut_http import ADMIN_PASSWORD  # noqa: E402
from field_pages_http import Visitor, code_of, create_library, expect, form_fields, install, verdict  # noqa: E402

# The words of a damaged library: that its file cannot be opened, and that it and its mirror stay.
CANNOT_OPEN = "のデータファイルを開けませんでした。"
KEPT = "データファイルとその控え（ミラー）は、管理者が調べられるようにそのまま残してあります。"
UNSEARCHED = "ライブラリ「broken」は、データファイルを開けなかったため検索していません。"
ADMIN_PAGES = ["page=DBAdmin", "page=DBAdminPassword", "page=DBAdminUsers", "page=DBAdminSettings", "page=DBAppLinks",
               "page=DBAdminCreate"]


def add_one_record(owner, did, text):
    shown = owner.get("page=DBRecordEdit&DID=%d" % did)["text"]
    fields = form_fields(shown, "tv_recordform")
    typed = [[k, text] if k.isdigit() else [k, v] for k, v in fields]
    answer = owner.post(typed)
    expect(answer["status"] == 302 and not answer["error"], "library %d: the record was not added: %r" %
           (did, code_of(answer) or answer["text"][:300]))


def admin_visitor(base):
    admin = Visitor(base)
    admin.post({"page": "DBAdmin", "_System": "Admin", "Password": ADMIN_PASSWORD,
                "CSRFTicket": ticket_of(admin, "page=DBLoginAdmin")})
    return admin


def user_visitor(base, account, password, seen=None, broken=0):
    """A login as the login form sends it: it lands on the top page, and the session it makes is
    kept (the next request is the user's). Its answer goes into seen, without library broken."""
    user = Visitor(base)
    found = re.search(r'name="CSRFTicket" value="([^"]*)"', user.get("page=DBLogin")["text"])
    answer = user.post({"page": "DBIndex", "_System": "Login", "_Login": "1", "_Account": account,
                        "Password": password, "CSRFTicket": found.group(1) if found else ""})
    if seen is not None:
        seen[(account, "login")] = (answer["status"], answer["error"], answer["location"], without_row(answer["text"], broken))
    return user


def without_row(text, did):
    """The page without what names library did (its row of the library table, its hit in the
    search, its items in lists of links and boxes) and without the keys that each session draws
    anew."""
    text = re.sub(r'(name="(?:CSRFTicket|SSID|DFKey|Key)" value=")[^"]*', r"\1", text)
    text = re.sub(r'<tr><td>%d</td>.*?</tr>\r?\n?' % did, "", text, flags=re.S)
    text = re.sub(r'<h2 class="tv-libhit" id="tv_lib%d">.*?</ul>\r?\n?' % did, "", text, flags=re.S)
    text = re.sub(r'<p class="tv-error" id="tv_libunsearched%d">.*?</p>\r?\n?' % did, "", text, flags=re.S)
    return re.sub(r'<li>(?:(?!</li>).)*(?:DID=%d[&"]|value="%d")(?:(?!</li>).)*</li>\r?\n?' % (did, did), "", text,
                  flags=re.S)


def walk(base, good, broken, whole):
    """The visitors' pages: {(visitor, page): (status, error, location, text without broken)}.
    whole: every page of the list; else the top page, the logins, the search and good's list."""
    seen = {}
    visitors = {"admin": admin_visitor(base), "hanako": user_visitor(base, "hanako", "hana-pw", seen, broken),
                "taro": user_visitor(base, "taro", "taro-pw", seen, broken), "guest": Visitor(base)}
    pages = {who: ["page=DBIndex", "page=DBView&DID=%d" % good] for who in visitors}
    if whole:
        pages["admin"] += ADMIN_PAGES
        pages["taro"] += ["page=DBRecord&DID=%d&RID=1" % good, "page=DBMyLinks"]
        pages["hanako"] += ["page=DBFieldList&DID=%d" % good, "page=DBMyLinks", "page=DBFolderEdit",
                            "page=DBFeedList&DID=%d" % good, "page=DBNotificationList&DID=%d" % good,
                            "page=DBMailRecordSetting&DID=%d" % good]
    for who, visitor in visitors.items():
        for page in pages[who]:
            answer = visitor.get(page)
            seen[(who, page)] = (answer["status"], answer["error"], answer["location"], without_row(answer["text"], broken))
        found = visitor.post({"page": "DBLibrarySearch", "CSRFTicket": visitor.ticket(), "Go": "1", "Text": "goodword"})
        seen[(who, "search")] = (found["status"], found["error"], "", without_row(found["text"], broken))
        expect("tv_lib%d" % good in found["text"], "%s: the search does not find good's record" % who)
    top = {who: seen[(who, "page=DBIndex")][3] for who in visitors}
    seen[("logged in", "")] = ['id="tv_hlogout"' in top[who] for who in visitors]
    # The administrator's login itself, answered as ever.
    again = Visitor(base)
    answer = again.post({"page": "DBAdmin", "_System": "Admin", "Password": ADMIN_PASSWORD,
                         "CSRFTicket": ticket_of(again, "page=DBLoginAdmin")})
    seen[("admin", "login")] = (answer["status"], answer["error"])
    return visitors, seen


def differences(before, after):
    """What the walk after a damage answered otherwise; the texts shown as their first differing place."""
    out = []
    for key, was in before.items():
        now = after.get(key)
        if now == was:
            continue
        if isinstance(was, tuple) and len(was) == 4 and now is not None and was[:3] == now[:3]:
            at = next((i for i, (a, b) in enumerate(zip(was[3], now[3])) if a != b), min(len(was[3]), len(now[3])))
            out.append("%s: the page differs at %d: before %r, after %r" % (key, at, was[3][at - 80:at + 120],
                                                                               now[3][at - 80:at + 120]))
        else:
            out.append("%s: before %r, after %r" % (key, was[:3] if isinstance(was, tuple) else was,
                                                   now[:3] if isinstance(now, tuple) else now))
    return out


def damaged_words(visitors, good, broken, how):
    """Broken's row on the top page, for those who may change its design only (hanako, who made
    it, and the administrator); its own pages refused with its words, its name to them only."""
    for who, visitor in visitors.items():
        top = visitor.get("page=DBIndex")["text"]
        words = re.findall(r'<p class="tv-error" id="tv_unopenable(\d+)">(.*?)</p>', top, re.S)
        if who in ("hanako", "admin"):
            expect(len(words) == 1 and words[0][0] == str(broken) and "ライブラリ「broken」" + CANNOT_OPEN in words[0][1] and
                   KEPT in words[0][1], "%s: %s's top page shows %r" % (how, who, words or top[:500]))
        else:
            expect(not words and ">broken<" not in top, "%s: %s is shown the broken library: %r" % (how, who, words))
        answer = visitor.get("page=DBView&DID=%d" % broken)
        expect(code_of(answer) == "401" and KEPT in answer["text"],
               "%s: %s asked for broken's list: %r" % (how, who, code_of(answer) or answer["text"][:300]))
        named = "ライブラリ「broken」" + CANNOT_OPEN in answer["text"]
        expect(named == (who in ("hanako", "admin")), "%s: %s asked for broken's list: its name shown: %r" % (how, who, named))
        # The search across libraries says which library it could not search, to those who
        # may list it: a count of hits never reads as covering it.
        found = visitor.post({"page": "DBLibrarySearch", "CSRFTicket": visitor.ticket(), "Go": "1", "Text": "goodword"})
        unsearched = re.findall(r'<p class="tv-error" id="tv_libunsearched(\d+)">(.*?)</p>', found["text"], re.S)
        if who in ("hanako", "admin"):
            expect(unsearched == [(str(broken), UNSEARCHED)],
                   "%s: %s's search does not name broken as not searched: %r" % (how, who, unsearched))
        else:
            expect(not unsearched and ">broken<" not in found["text"] and "「broken」" not in found["text"],
                   "%s: %s's search names broken: %r" % (how, who, unsearched))


def main():
    base, root = sys.argv[1:3]
    install(base, [("hanako", "hana-pw"), ("taro", "taro-pw")], guests=True)
    owner = user_visitor(base, "hanako", "hana-pw")
    good = create_library(owner, "good", [("subject", "String")])
    broken = create_library(owner, "broken", [("subject", "String")])
    add_one_record(owner, good, "goodword in good")
    add_one_record(owner, broken, "goodword in broken")
    print("broken=%d" % broken)
    store = os.path.join(root, "tva", "data", "db", "%d.qel" % broken)
    kept = {path: open(path, "rb").read() for path in (store, store + ".mrr")}
    _, before = walk(base, good, broken, True)
    _, core = walk(base, good, broken, False)
    expect(before[("logged in", "")] == [False, True, True, False], "logged in: %r" % before[("logged in", "")])

    def cut():
        os.truncate(store, 3000)

    def lagging():
        with open(store, "r+b") as f:
            f.seek(2)
            f.write(b"\1\1")

    # The whole walk after the first damage; the others differ only in how the store is refused.
    for how, damage in (("cut to 3,000 bytes", cut), ("bytes 2 and 3 set", lagging), ("missing", lambda: os.remove(store))):
        damage()
        whole = how.startswith("cut")
        visitors, after = walk(base, good, broken, whole)
        for line in differences(before if whole else core, after):
            expect(False, "%s: %s" % (how, line))
        damaged_words(visitors, good, broken, how)
        expect(not os.path.exists(store) if how == "missing" else open(store, "rb").read() != kept[store],
               "%s: the damaged store was changed back" % how)
        expect(open(store + ".mrr", "rb").read() == kept[store + ".mrr"], "%s: the mirror was changed" % how)
        for path, body in kept.items():
            with open(path, "wb") as f:
                f.write(body)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
