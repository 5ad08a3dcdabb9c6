"""The bulk pages over HTTP on a saved search made through the pages: replacing a value, looking
related values up again, changing the creator and deleting at once touch exactly the records
python3 picks by the same conditions, and leave every other record as it was; a refused
request changes nothing; a manager frees a record another user keeps open.

    bulk_pages_http.py BASE_URL

BASE_URL is lighttpd's root (the program answers at BASE_URL/db) on an empty program directory;
everything is set up here through the pages. Prints "ok" and exits 0, or prints what failed and
exits 1.
"""
import html
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from field_pages_http import (Visitor, add_record, code_of, create_library, expect, failures, field_rows,  # noqa: E402
                              form_fields, install, number_in)

COUNT = 24
# The saved search: "num" at least 20 and "title" containing "1", both in one group (AND).
THRESHOLD, PART = 20, "1"


def num_of(n):
    return (n * 37) % 50


def cells(text):
    """{record number: [cell texts]} of one list page."""
    rows = {}
    for rid, rest in re.findall(r'<tr>\s*<td class="tv-rnumber"><a [^>]*>(\d+)</a></td>(.*?)</tr>', text, re.S):
        rows[int(rid)] = [html.unescape(re.sub(r"<[^>]*>", "", c)).strip() for c in re.findall(r"<td[^>]*>(.*?)</td>", rest, re.S)]
    return rows


def listed(visitor, did):
    """Every record of the library as its list pages show it, page after page."""
    rows, query = {}, "page=DBView&DID=%d" % did
    for _ in range(100):
        text = visitor.get(query)["text"]
        rows.update(cells(text))
        found = re.search(r'<a id="tv_next" href="[^"]*\?([^"]*)"', text)
        if not found:
            return rows
        query = html.unescape(found.group(1))
    return rows


def creator_of(visitor, did, rid):
    found = re.search(r'<td id="tv_created">(.*?)</td>', visitor.get("page=DBRecord&DID=%d&RID=%d" % (did, rid))["text"], re.S)
    return html.unescape(found.group(1)).split()[-1] if found else None


def count_shown(text):
    found = re.search(r'<span id="tv_count">(\d+)</span>', text)
    return int(found.group(1)) if found else None


def done_count(answer):
    found = re.search(r'<span id="tv_donecount">(\d+)</span>', answer["text"])
    return int(found.group(1)) if found else None


def lint(text, name):
    """The page as the program wrote it must pass xmllint --html without a message."""
    with tempfile.NamedTemporaryFile(suffix=".html") as page:
        page.write(text.encode("cp932", "replace"))
        page.flush()
        # xmllint quotes the page's bytes in its messages, which need not be UTF-8.
        run = subprocess.run(["xmllint", "--html", "--noout", page.name], capture_output=True, text=True,
                             errors="replace")
    expect(run.returncode == 0 and run.stdout + run.stderr == "", "%s: xmllint: %s" % (name, run.stdout + run.stderr))
    return text


def main():
    base = sys.argv[1]
    install(base, [("hanako", "hana-pw"), ("jiro", "jiro-pw")])
    owner, other = Visitor(base), Visitor(base)
    owner.login("hanako", "hana-pw")
    other.login("jiro", "jiro-pw")

    # The related library, then the library whose records the bulk pages change.
    companies = create_library(owner, "companies", [("code", "String"), ("company", "String")])
    ccode, ccompany = [row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % companies)["text"])]
    for n in range(3):
        add_record(owner, companies, {ccode: "C%d" % n, ccompany: "company %d" % n})
    did = create_library(owner, "items", [("title", "String"), ("num", "Number"), ("code", "String"),
                                          ("company", "String"), ("day", "Date")])
    title, num, code, company, day = [row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])]
    rids = {}
    for n in range(1, COUNT + 1):
        rid, answer = add_record(owner, did, {title: "item %d %s" % (n, "red" if n % 2 else "blue"), num: num_of(n),
                                              code: "C%d" % (n % 3), "%d.Year" % day: 2024, "%d.Month" % day: n % 12 + 1,
                                              "%d.Day" % day: n % 28 + 1})
        expect(rid is not None, "record %d not added: %r" % (n, code_of(answer)))
        rids[rid] = n
    relation = owner.post({"page": "DBRelationEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did,
                           "RDID": companies, "Name": "company", "FID": code, "RFID": ccode, "Count": "1",
                           "lfid1": company, "rlfid1": ccompany})
    rlid = number_in(relation["location"], "related")
    expect(rlid is not None, "relation not added: %r" % code_of(relation))

    def state():
        rows = listed(owner, did)
        return {rid: dict(zip((title, num, code, company, day), values)) for rid, values in rows.items()}

    def picked(rows):
        return {rid for rid, v in rows.items() if v[num] != "" and float(v[num]) >= THRESHOLD and PART in v[title]}

    before = state()
    expect(sorted(before) == sorted(rids), "the list shows %r" % sorted(before))
    expect(all(v[company] == "" for v in before.values()), "records looked values up before they were asked to")

    # The search form sent to a bulk page is saved as a search of its own, which selects.
    shown = owner.post({"page": "DBRecordReplace", "CSRFTicket": owner.ticket(), "DID": did, "SearchForm": "1",
                        "Level": "1", "OR": "0", "CC": "2", "FID0": num, "Expr0": "GE", "Text0": THRESHOLD,
                        "FID1": title, "Expr1": "CO", "Text1": PART})
    found = re.search(r'name="SSID" value="([^"]*)"', shown["text"])
    expect(found is not None, "no saved search: %r" % (code_of(shown) or shown["text"][-800:]))
    ssid = found.group(1) if found else ""
    selection = picked(before)
    expect(0 < len(selection) < COUNT, "the conditions pick %d records" % len(selection))
    expect(count_shown(shown["text"]) == len(selection), "the page counts %r, python3 %d" %
           (count_shown(shown["text"]), len(selection)))
    chosen = {"DID": did, "SSID": ssid, "DR": "1"}

    # A refused replacement (no number for a Number field) answers its code and changes nothing.
    refused = owner.post(dict(chosen, page="DBRecordReplace", CSRFTicket=owner.ticket(), rw="in", FID=num,
                              ReplaceType="1", NewStr="many"))
    expect(code_of(refused) == "13931", "a number that is none: %r" % code_of(refused))
    expect(state() == before, "a refused replacement changed records")

    # Replace: field, values, confirmation, POST; the selected titles change, no other.
    query = "page=DBRecordReplace&DID=%d&SSID=%s&DR=1" % (did, ssid)
    lint(owner.get(query)["text"], "replace: the field")
    step = lint(owner.get(query + "&Choose=1&FID=%d" % title)["text"], "replace: the values")
    fields = dict(form_fields(step, "tv_valueform"))
    expect("OldStr" in fields and "NewStr" in fields, "the value form shows %r" % sorted(fields))
    fields.update({"OldStr": "item", "NewStr": "thing"})
    check = lint(owner.request("&".join("%s=%s" % (k, v) for k, v in fields.items()))["text"], "replace: confirm")
    confirm = form_fields(check, "tv_replaceform")
    expect(confirm and count_shown(check) == len(selection), "no confirmation: %r" % (code_of({"text": check, "error": ""}) or check[-600:]))
    answer = owner.post(confirm)
    lint(answer["text"], "replace: done")
    expect(done_count(answer) == len(selection),
           "replaced %r, python3 %d" % (done_count(answer), len(selection)))
    after = state()
    for rid, v in before.items():
        want = dict(v)
        if rid in selection:
            want[title] = v[title].replace("item", "thing")
        expect(after.get(rid) == want, "record %d after the replacement: %r, not %r" % (rid, after.get(rid), want))

    # The same search still selects the same records (the titles keep their digits).
    before = after
    expect(picked(before) == selection, "the selection moved")

    # Looking up again through the relation: the selected records get their company.
    shown = lint(owner.get("page=DBReLookup&DID=%d&SSID=%s&DR=1" % (did, ssid))["text"], "re-lookup")
    expect(count_shown(shown) == len(selection), "the re-lookup page counts %r" % count_shown(shown))
    answer = owner.post(form_fields(shown, "tv_relookupform"))
    expect(done_count(answer) == len(selection), "looked up %r" % done_count(answer))
    after = state()
    for rid, v in before.items():
        want = dict(v)
        if rid in selection:
            want[company] = "company %d" % (rids[rid] % 3)
        expect(after.get(rid) == want, "record %d after the re-lookup: %r, not %r" % (rid, after.get(rid), want))
    before = after

    # The creator of the selected records becomes jiro; the others stay hanako's.
    shown = lint(owner.get("page=DBRecordCreator&DID=%d&SSID=%s&DR=1" % (did, ssid))["text"], "creator")
    form = form_fields(shown, "tv_creatorform")
    users = dict((name, value) for value, name in re.findall(r'<option value="(\d+)">([^<]*)</option>', shown))
    form = [[k, users.get("jiro", "") if k == "UID" else v] for k, v in form]
    answer = owner.post(form)
    expect(done_count(answer) == len(selection), "creators changed %r" % done_count(answer))
    for rid in before:
        want = "jiro" if rid in selection else "hanako"
        expect(creator_of(owner, did, rid) == want, "record %d: creator %r, not %r" % (rid, creator_of(owner, did, rid), want))
    expect(state() == before, "changing creators changed values")

    # jiro may not run the bulk pages once the manager takes the rights from him.
    owner.post({"page": "DBLibraryRights", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "FID": 0, "op": "add",
                "UID": users.get("jiro", "")})
    answer = owner.post({"page": "DBLibraryRights", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "FID": 0,
                         "Bulk": "1", "op": "add", "UID": users.get("hanako", "")})
    expect("saved=1" in answer["location"], "the manager's bulk rights not added: %r" % code_of(answer))
    for bulk in ("All", users.get("jiro", "")):
        answer = owner.post({"page": "DBLibraryRights", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did,
                             "Bulk": "1", "Key": bulk, "op": "set", "CSV": "1"})
        expect("saved=1" in answer["location"], "bulk rights of %s not saved: %r" % (bulk, code_of(answer)))
    for page, refusal in (("DBRecordReplace", "13872"), ("DBRecordDeleteAll", "13873"), ("DBReLookup", "13874"),
                       ("DBRecordCreator", "13776")):
        answer = other.post(dict(chosen, page=page, CSRFTicket=other.ticket(), rw="in", FID=title, ReplaceType="1",
                                 NewStr="forged", RLID=rlid, UID=users.get("jiro", "")))
        expect(code_of(answer) == refusal, "%s as jiro: %r, not %s" % (page, code_of(answer), refusal))
        expect('id="tv_bulk%s"' % {"DBRecordReplace": "replace", "DBRecordDeleteAll": "delete", "DBReLookup": "relookup",
                                   "DBRecordCreator": "creator"}[page] not in other.get("page=DBView&DID=%d" % did)["text"],
               "the list offers %s to jiro" % page)
    after = state()
    expect(after == before, "refused bulk requests changed records: %r" %
           [(rid, before.get(rid), after.get(rid)) for rid in sorted(set(before) | set(after)) if before.get(rid) != after.get(rid)])
    view = lint(owner.get("page=DBView&DID=%d" % did)["text"], "the list with its bulk buttons")
    lint(owner.get("page=DBLibraryRights&DID=%d" % did)["text"], "the rights with the bulk operations")
    for name in ("replace", "delete", "relookup", "creator"):
        expect('id="tv_bulk%s"' % name in view, "the list does not offer %s to its manager" % name)

    # A record jiro keeps open: its manager sees who, and frees it with the button.
    rid = sorted(before)[0]
    owner.post({"page": "DBLibraryRights", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "FID": 0,
                "Key": users.get("jiro", ""), "op": "set", "Read": "1", "Write": "1"})
    opened = other.open({"page": "DBRecordEdit", "CSRFTicket": other.ticket(), "rw": "in", "DID": did, "RID": rid, "Open": "1"})
    expect("tv_recordform" in opened["text"], "jiro could not open the record: %r" % code_of(opened))
    shown = lint(owner.get("page=DBRecord&DID=%d&RID=%d" % (did, rid))["text"], "a locked record")
    expect('id="tv_locked"' in shown and "jiro" in shown, "the record does not say jiro keeps it open")
    # Its edit page, opened meanwhile, says so too and offers no save; jiro's own form saves.
    held = lint(owner.open({"page": "DBRecordEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "RID": rid,
                            "Open": "1"})["text"], "the edit page of a record jiro keeps open")
    expect('id="tv_locked"' in held and re.search(r'<input [^>]*id="tv_save"[^>]*\sdisabled', held),
           "the edit page under jiro's lock offers its save")
    expect(re.search(r'<input [^>]*id="tv_save"', opened["text"]) and
           not re.search(r'<input [^>]*id="tv_save"[^>]*\sdisabled', opened["text"]), "jiro's own form offers no save")
    forged = other.post({"page": "DBRecord", "CSRFTicket": other.ticket(), "rw": "in", "DID": did, "RID": rid,
                         "ForcedUnlock": "1"})
    expect(code_of(forged) == "13776", "jiro's forced unlock answered %r" % code_of(forged))
    expect('id="tv_locked"' in owner.get("page=DBRecord&DID=%d&RID=%d" % (did, rid))["text"], "a refused unlock freed the record")
    freed = owner.post(form_fields(shown, "tv_unlockform"))
    expect("unlocked=1" in freed["location"], "the unlock was refused: %r" % code_of(freed))
    expect('id="tv_locked"' not in owner.get("page=DBRecord&DID=%d&RID=%d" % (did, rid))["text"], "the record is still locked")

    # Delete-all over a search text of two words: the records that hold both go (as the list of
    # that search shows them), no other.
    words = "item red"
    shown = owner.get("page=DBRecordDeleteAll&DID=%d&Text=%s" % (did, words.replace(" ", "+")))["text"]
    gone = {rid for rid, v in before.items() if all(w in v[title] for w in words.split())}
    expect(count_shown(shown) == len(gone) > 0, "delete-all counts %r, python3 %d" % (count_shown(shown), len(gone)))
    answer = owner.post(form_fields(shown, "tv_deleteform"))
    expect(done_count(answer) == len(gone), "deleted %r, python3 %d" % (done_count(answer), len(gone)))
    after = state()
    expect(after == {rid: v for rid, v in before.items() if rid not in gone}, "the search text deleted %r" %
           sorted(set(before) - set(after)))
    before = after

    # Delete-all over the saved search.
    selection = picked(before)
    shown = lint(owner.get("page=DBRecordDeleteAll&DID=%d&SSID=%s&DR=1" % (did, ssid))["text"], "delete-all")
    expect(count_shown(shown) == len(selection), "delete-all counts %r, python3 %d" % (count_shown(shown), len(selection)))
    answer = owner.post(form_fields(shown, "tv_deleteform"))
    expect(done_count(answer) == len(selection), "deleted %r, python3 %d" % (done_count(answer), len(selection)))
    after = state()
    expect(after == {rid: v for rid, v in before.items() if rid not in selection},
           "the saved search deleted %r, python3 %r" % (sorted(set(before) - set(after)), sorted(selection)))

    before = after

    # A date set over a search text, typed in the date lists: every "blue" record gets it.
    query = "page=DBRecordReplace&DID=%d&Text=blue" % did
    fields = form_fields(lint(owner.get(query + "&Choose=1&FID=%d" % day)["text"], "replace: a date"), "tv_valueform")
    typed = {"ReplaceType": "1", "DateNewStr.Year": "2031", "DateNewStr.Month": "5", "DateNewStr.Day": "6"}
    fields = [[k, typed.get(k, v)] for k, v in fields]
    expect(["DateNewStr.Year", "2031"] in fields, "the date lists are not there: %r" % fields)
    check = owner.request("&".join("%s=%s" % (k, v) for k, v in fields))["text"]
    blue = {rid for rid, v in before.items() if "blue" in v[title]}
    expect(count_shown(check) == len(blue) > 0, "the date replacement counts %r, python3 %d" % (count_shown(check), len(blue)))
    answer = owner.post(form_fields(check, "tv_replaceform"))
    expect(done_count(answer) == len(blue), "dates replaced %r, python3 %d" % (done_count(answer), len(blue)))
    after = state()
    dates = {after.get(rid, {}).get(day) for rid in blue}
    expect(len(dates) == 1 and "2031" in dates.pop(), "the new dates: %r" % {rid: after.get(rid, {}).get(day) for rid in blue})
    for rid, v in before.items():
        if rid not in blue:
            expect(after.get(rid) == v, "record %d changed with the dates: %r" % (rid, after.get(rid)))
        else:
            expect({k: w for k, w in after.get(rid, {}).items() if k != day} == {k: w for k, w in v.items() if k != day},
                   "record %d changed more than its date" % rid)

    # A draft key that names no saved search, or leaves the drafts folder, selects nothing: the
    # page says so, offers no confirmation, and its POST deletes nothing.
    before = after
    for key in ("../../data/admin", "0123456789abcdef"):
        shown = owner.get("page=DBRecordDeleteAll&DID=%d&SSID=%s&DR=1" % (did, key))["text"]
        expect('id="tv_gone"' in shown and "tv_deleteform" not in shown, "key %r: %r" % (key, code_of({"text": shown, "error": ""})))
        owner.post({"page": "DBRecordDeleteAll", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "SSID": key, "DR": "1"})
        expect(state() == before, "key %r deleted records" % key)

    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
