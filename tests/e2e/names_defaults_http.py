"""Names and words a team reads, and the defaults a new design starts from, over HTTP from an
empty program directory: a user renamed by the administrator is shown by his new name on the
record page, the list and the record form (listed once there, and a save unchanged stores the
new name), and is one person under it in a totaling's rows and cross table; the totaling list
names each kind in the totaling form's words, also a type stored under another spelling; a
duplicate account is refused in words about a user; the administrator's header calls him no
guest; a row added on a library's rights page starts with reading only (and is offered no bulk
action), and the page says that a user's rights add up; a new Date, Time or DateTime field
starts typed as text, also one made with its library, while a box taken off stays off.

    names_defaults_http.py BASE_URL

BASE_URL is lighttpd's root on an empty program directory. Prints "ok" and exits 0, or prints
what failed and exits 1.
"""
import csv
import html
import io
import os
import re
import sys
import urllib.parse

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint  # noqa: E402
from field_pages_http import (Visitor, add_record, code_of, create_library, expect, field_rows, form_fields,  # noqa: E402
                              install, number_in, verdict)
from gate_table_http import record_offers, set_rights, user_ids  # noqa: E402
from totaling_pages_http import cross, groups  # noqa: E402

RENAMED = "\u9234\u6728 \u82b1\u5b50(\u55b6\u696d)"  # 鈴木 花子(営業)
OWNER_RENAMED = "\u5c71\u7530 \u592a\u90ce"  # 山田 太郎
NEWEST = "\u4f50\u85e4\u82b1\u5b50"  # 佐藤花子, her name after a second rename
IN_CHARGE, AMOUNT, DUE, MEMO = "\u62c5\u5f53", "\u91d1\u984d", "\u671f\u65e5", "memo"
TOTAL = "\u5408\u8a08"  # 合計, the totaling form's word for a total
SALES = urllib.parse.quote("\u55b6\u696d".encode("cp932"))  # 営業, searched as the form sends it


def shown(visitor, query):
    answer = visitor.get(query)
    expect(answer["status"] == 200 and not code_of(answer), "%s answered %r" % (query, code_of(answer)))
    lint(answer["text"], query)
    return answer["text"]


def rename(admin, uid, name):
    form = form_fields(shown(admin, "page=DBAdminUserEdit&ID=%d" % uid), "tv_userform")
    answer = admin.post([[key, name if key == "Name" else value] for key, value in form])
    expect("modified=" in answer["location"], "user %d not renamed: %r" % (uid, code_of(answer)))


def user_options(text, fid):
    select = re.search(r'<select name=%d id="tv_fld%d">(.*?)</select>' % (fid, fid), text, re.S)
    return [html.unescape(v) for v in re.findall(r'<option value="([^"]*)">', select.group(1))] if select else None


def renamed_users(admin, owner, ids):
    """A record names hanako in its User field and was made by taro; both are renamed by the
    administrator. The record page, the list and the form show the new names, the form lists
    each user once, and the record saved as the form shows it stores the new name."""
    did = create_library(owner, "renames", [(IN_CHARGE, "User"), (AMOUNT, "Number"), (MEMO, "String")])
    fids = {name: fid for fid, _, name, _ in field_rows(shown(owner, "page=DBFieldList&DID=%d" % did))}
    rid, answer = add_record(owner, did, {fids[IN_CHARGE]: "hanako", fids[AMOUNT]: "1200"})
    expect(rid is not None, "the record was not added: %r" % code_of(answer))
    rid = rid or 0
    rename(admin, ids["hanako"], RENAMED)
    rename(admin, ids["taro"], OWNER_RENAMED)

    record = shown(owner, "page=DBRecord&DID=%d&RID=%d" % (did, rid))
    created = re.search(r'<td id="tv_created">(.*?)</td>', record, re.S)
    expect(RENAMED in record and "hanako" not in record, "the record page names the user by his old name")
    expect(created is not None and OWNER_RENAMED in created.group(1), "the record's creator is shown as %r" %
           (created.group(1) if created else None))
    listed = shown(owner, "page=DBView&DID=%d" % did)
    expect(RENAMED in listed and "hanako" not in listed, "the list names the user by his old name")
    # The form opens with the post of its open button, which takes the record's edit lock.
    opened = owner.open(form_fields(shown(owner, "page=DBRecordEdit&DID=%d&RID=%d" % (did, rid)), "tv_openform"))
    form = opened["text"]
    lint(form, "the record form")
    options = user_options(form, fids[IN_CHARGE]) or []
    expect(options[:1] == [RENAMED] and options.count(RENAMED) == 1 and "hanako" not in options,
           "the form offers %r" % options)
    # The search box finds the user by his present name, before the save as after it, and never
    # by the former one alone.
    for when in ("before the save", "after a save unchanged"):
        found = shown(owner, "page=DBSearchResult&DID=%d&Text=%s" % (did, SALES))
        expect("RID=%d" % rid in found, "the search box misses the renamed user %s" % when)
        found = shown(owner, "page=DBSearchResult&DID=%d&Text=hanako" % did)
        expect("RID=%d" % rid not in found, "the search box finds the user by his former name %s" % when)
        if when == "before the save":
            saved = owner.post(form_fields(form, "tv_recordform"))
            expect(number_in(saved["location"], "RID") == rid, "the record saved unchanged: %r" % code_of(saved))
    return did, fids


def renamed_midway(admin, owner, her, ids):
    """She makes 9 records, is renamed, and makes her 10th; taro puts 2 records in her charge
    before the rename and 1 after. The list's search box finds all of them by her present name
    (as the creator and as the user in charge) and none by her former name alone; the CSV export
    writes her present name on every one of them."""
    did = create_library(owner, "handover", [(IN_CHARGE, "User"), (MEMO, "String")])
    fids = {name: fid for fid, _, name, _ in field_rows(shown(owner, "page=DBFieldList&DID=%d" % did))}
    hers, charged = [], []

    def add(who, into, values):
        rid, answer = add_record(who, did, values)
        expect(rid is not None, "a record was not added: %r" % code_of(answer))
        into.append(rid or 0)

    for n in range(9):
        add(her, hers, {fids[MEMO]: "before %d" % n})
    for n in range(2):
        add(owner, charged, {fids[IN_CHARGE]: RENAMED, fids[MEMO]: "charged %d" % n})
    rename(admin, ids["hanako"], NEWEST)
    add(her, hers, {fids[MEMO]: "after"})
    add(owner, charged, {fids[IN_CHARGE]: NEWEST, fids[MEMO]: "charged after"})

    def found(text):
        page = shown(owner, "page=DBSearchResult&DID=%d&Text=%s" % (did, urllib.parse.quote(text.encode("cp932"))))
        return sorted(int(n) for n in re.findall(r'<td class="tv-rnumber"><a [^>]*>(\d+)</a>', page))

    expect(found(NEWEST) == sorted(hers + charged), "the search box finds %r by her present name, not %r" %
           (found(NEWEST), sorted(hers + charged)))
    expect(found("\u55b6\u696d") == [], "the search box finds %r by her former name alone" % found("\u55b6\u696d"))
    download = owner.get("page=DBExportCSV&ct=1&Step=file&DID=%d&RNumber=1&Creator=1&Modifier=1&%d=1"
                         % (did, fids[IN_CHARGE]))
    rows = {int(row[0]): row[1:] for row in csv.reader(io.StringIO(download["text"])) if row and row[0].isdigit()}
    expect(sorted(rows) == sorted(hers + charged), "the export holds the records %r" % sorted(rows))
    wrong = [rid for rid in hers if rows.get(rid, [])[:2] != [NEWEST, NEWEST]]
    wrong += [rid for rid in charged if rows.get(rid, [])[2:] != [NEWEST]]
    expect(not wrong, "the export names her otherwise on the records %r: %r" % (wrong, [rows.get(r) for r in wrong]))


def sums_library(owner):
    """Before the renames: a library of amounts in charge of hanako, made by taro."""
    did = create_library(owner, "sums", [(IN_CHARGE, "User"), (AMOUNT, "Number"), (MEMO, "String")])
    fids = {name: fid for fid, _, name, _ in field_rows(shown(owner, "page=DBFieldList&DID=%d" % did))}
    rid, answer = add_record(owner, did, {fids[IN_CHARGE]: "hanako", fids[AMOUNT]: "1200", fids[MEMO]: "a"})
    expect(rid is not None, "the record was not added: %r" % code_of(answer))
    return did, fids


def renamed_totals(owner, did, fids):
    """After the renames, records under the new names join those stored under the old ones:
    each user is one row and one column of the cross table, under his present name, and the
    sums are those of all his records."""
    for amount, memo in (("800", "a"), ("50", "b")):
        rid, answer = add_record(owner, did, {fids[IN_CHARGE]: RENAMED, fids[AMOUNT]: amount, fids[MEMO]: memo})
        expect(rid is not None, "the record was not added: %r" % code_of(answer))
    # By memo across the user in charge; by the user in charge across the creator.
    for name, rows, column, want_groups, want_cross in (
            ("by memo", str(fids[MEMO]), str(fids[IN_CHARGE]), [(1, "a", "2000"), (1, "b", "50")],
             ([RENAMED], [(1, "a", ["2000"], "2000"), (1, "b", ["50"], "50")], ["2050"], ["2050"])),
            ("by user", str(fids[IN_CHARGE]), "Creator", [(1, RENAMED, "2050")],
             ([OWNER_RENAMED], [(1, RENAMED, ["2050"], "2050")], ["2050"], ["2050"]))):
        form = form_fields(shown(owner, "page=DBTotalingEdit&DID=%d&Type=Total" % did), "tv_totalingform")
        values = {"Name": name, "FID": str(fids[AMOUNT]), "SubFID1": rows, "HSubFID1": column}
        answer = owner.post([[key, values.get(key, value)] for key, value in form] + [["CrossTable", "1"]])
        tid = number_in(answer["location"], "saved")
        expect(tid is not None, "totaling %s not saved: %r" % (name, code_of(answer)))
        result = shown(owner, "page=DBTotaling&DID=%d&TID=%d" % (did, tid or 0))
        plain = result.replace(",", "")
        got_groups = [row[:3] for row in groups(plain)]
        expect(got_groups == want_groups, "%s: the groups are %r, not %r" % (name, got_groups, want_groups))
        expect(cross(plain) == want_cross, "%s: the cross table is %r, not %r" % (name, cross(plain), want_cross))
    # Searched by the user, his records under either name are found: by his present name, and
    # as the user who is logged in.
    for name, rows in (("in charge", {"FID0": str(fids[IN_CHARGE]), "Expr0": "EQ", "Text0": RENAMED}),
                       ("mine", {"FID0": "Creator", "Expr0": "EQ", "Login0": "1"})):
        form = form_fields(shown(owner, "page=DBQueryEdit&DID=%d" % did), "tv_queryform")
        values = dict(rows, Name=name, CC="1")
        answer = owner.post([[key, values.get(key, value)] for key, value in form] +
                            [[key, value] for key, value in values.items() if key not in dict(form)] + [["op", "save"]])
        qid = number_in(answer["location"], "saved")
        expect(qid is not None, "query %s not saved: %r" % (name, code_of(answer)))
        found = re.findall(r'<td class="tv-rnumber"><a [^>]*>(\d+)</a>', shown(owner, "page=DBView&DID=%d&QID=%d" % (did, qid or 0)))
        expect(sorted(found) == ["1", "2", "3"], "query %s finds the records %r" % (name, found))


def totaling_words(owner, did, fids):
    """Totalings of the amount saved through the form, one with the type sent as "Sum": the
    list names both by the form's word for what they run as."""
    for name, kind in (("by total", "Total"), ("by sum", "Sum")):
        form = form_fields(shown(owner, "page=DBTotalingEdit&DID=%d&Type=Total" % did), "tv_totalingform")
        values = {"Name": name, "Type": kind, "FID": str(fids[AMOUNT]), "SubFID1": str(fids[MEMO])}
        answer = owner.post([[key, values.get(key, value)] for key, value in form])
        expect(number_in(answer["location"], "saved") is not None, "totaling %s not saved: %r" % (name, code_of(answer)))
    kinds = re.findall(r'<td class="tv-tottype">([^<]*)</td>', shown(owner, "page=DBTotalingList&DID=%d" % did))
    expect(kinds == [TOTAL, TOTAL], "the totaling list names the kinds %r" % kinds)


def account_words(admin):
    """A second user with taro's account is refused in words about a user account."""
    form = dict(form_fields(shown(admin, "page=DBAdminUserEdit"), "tv_userform"))
    form.update({"Name": "again", "Account": "taro", "Password": "again-pw", "Retype": "again-pw"})
    answer = admin.post(form)
    title = re.search(r"<h1>([^<]*)</h1>", answer["text"])
    said = re.search(r'<p id="tv_refused">([^<]*)</p>', answer["text"])
    expect(code_of(answer) == "13771" and title is not None and title.group(1) == "\u30e6\u30fc\u30b6\u30fc\u306e\u8b66\u544a" and
           said is not None and "\u30e6\u30fc\u30b6\u30fc" in said.group(1) and "\u30e9\u30a4\u30d6\u30e9\u30ea" not in said.group(1),
           "a taken account is refused as %r under %r: %r" % (code_of(answer), title and title.group(1), said and said.group(1)))
    lint(answer["text"], "the taken account's refusal")


def admin_header(admin):
    """The administrator's header offers the users' login under its own words, not a guest's."""
    text = shown(admin, "page=DBAdmin")
    login = re.search(r'<a id="tv_hlogin" [^>]*>([^<]*)</a>', text)
    expect('class="tv-user">\u30b2\u30b9\u30c8<' not in text and 'id="tv_hadminout"' in text and login is not None and
           login.group(1) == "\u30e6\u30fc\u30b6\u30fc\u3068\u3057\u3066\u30ed\u30b0\u30a4\u30f3",
           "the administrator's header reads %r" % (login.group(1) if login else None))


def added_rows(owner, reader, did, rid, uid):
    """With the logged-in users' row narrowed to reading, a user added on the rights page by its
    form reads and does nothing more; the page says that rights add up."""
    text = shown(owner, "page=DBLibraryRights&DID=%d" % did)
    expect('id="tv_rightsadd"' in text and "\u8db3\u3057\u305f\u3082\u306e" in text,
           "the rights page does not say that a user's rights add up")
    for key in ("All", "User", "Guest"):
        set_rights(owner, did, key, ["Read"] if key == "User" else [])
    form = form_fields(text, "tv_addform0")
    answer = owner.post([[name, str(uid) if name == "UID" else value] for name, value in form])
    expect("saved=1" in answer["location"], "the user's row was not added: %r" % code_of(answer))
    got = record_offers(reader, did, rid)
    expect(got == [], "a user added on the rights page is offered %r" % got)
    # Who may only read is offered no bulk action over the list either (they would act on none).
    listed = shown(reader, "page=DBView&DID=%d" % did)
    bulk = re.findall(r'id="(tv_bulk(?:replace|delete|relookup|creator))"', listed)
    expect(bulk == [], "a user who only reads is offered the bulk actions %r" % bulk)


def text_box(text):
    return 'id="tv_text" value="1" checked>' in text


def date_inputs(owner, did, due):
    """A new Date field starts typed as text: shown for the type, redrawn from another type's
    form and saved so, and made with its library on the library's form; a box taken off stays
    off through a redraw."""
    for kind in ("Date", "Time", "DateTime"):
        expect(text_box(shown(owner, "page=DBFieldEdit&DID=%d&Type=%s" % (did, kind))),
               "a new %s field does not start typed as text" % kind)
    form = form_fields(shown(owner, "page=DBFieldEdit&DID=%d" % did), "tv_fieldform")
    redrawn = owner.post([[k, "Date" if k == "Type" else v] for k, v in form] + [["Redraw", "1"]])
    page = shown(owner, redrawn["location"].split("?", 1)[-1])
    expect(text_box(page), "a field redrawn from a text field to a date does not start typed as text")
    form = form_fields(page, "tv_fieldform")
    off = owner.post([f for f in form if f[0] != "Text"] + [["Redraw", "1"]])
    expect(not text_box(shown(owner, off["location"].split("?", 1)[-1])), "a box taken off came back on a redraw")
    added = owner.post([[k, "\u65e5\u4ed8" if k == "Name" else v] for k, v in form])
    fid = number_in(added["location"], "added")
    expect(fid is not None, "the date field was not added: %r" % code_of(added))
    expect(text_box(shown(owner, "page=DBFieldEdit&DID=%d&FID=%d" % (did, fid or 0))), "the new field was not saved typed as text")
    expect(text_box(shown(owner, "page=DBFieldEdit&DID=%d&FID=%d" % (did, due))),
           "a date field made with the library on its form is not typed as text")


def main():
    base = sys.argv[1]
    admin = install(base, [("hanako", "hanako-pw"), ("taro", "taro-pw")])
    ids = user_ids(admin)
    owner, reader = Visitor(base), Visitor(base)
    owner.login("taro", "taro-pw")
    reader.login("hanako", "hanako-pw")
    sums, sum_fids = sums_library(owner)
    did, fids = renamed_users(admin, owner, ids)
    renamed_totals(owner, sums, sum_fids)
    totaling_words(owner, did, fids)
    account_words(admin)
    admin_header(admin)
    rights = create_library(owner, "rows", [(MEMO, "String"), (DUE, "Date")])
    listed = {name: fid for fid, _, name, _ in field_rows(shown(owner, "page=DBFieldList&DID=%d" % rights))}
    rid, answer = add_record(owner, rights, {listed[MEMO]: "one"})
    expect(rid is not None, "the record was not added: %r" % code_of(answer))
    added_rows(owner, reader, rights, rid or 0, ids["hanako"])
    date_inputs(owner, rights, listed[DUE])
    renamed_midway(admin, owner, reader, ids)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
