"""Walks over a library's records that commit in batches, killed after their first commit and
then finished as the pages offer, through lighttpd with the test build of `db`. A table of walks
over a library of 2500 records: a field's type change (texts with leading zeros to numbers), the
rebuild of a field's index (sorting switched on), the numbering of existing records by a new
Numbering field and the making of the creation-time index (a calendar view by creation time);
then a re-lookup through a relation whose one related record changes between the stop and the
finish, a bulk replacement whose new text holds the old one (its batch committed for a reader who
waits), the rebuild of the creator index (creator rights given again, every record being another
user's, who may read only his own) and a bulk deletion; the re-lookup, the replacement and the
deletion with the operation log switched on. Each is killed once its first batch is in; then the
library's record list and the library list say that it has not ended (the numbering, the
re-lookup and the bulk walks with the records they did), the list sorted by the field or by
creation time and the creator's own list still show the records the half index lacks, and the
index check page finishes it (the bulk walks: the same one sent again, as their words say):
afterwards nothing is said, every value has the new type (the field list says the new type), the
sorted list is in order from the last record's value, the numbers are 1 to 2500, each once, the
records the stopped re-lookup did read the changed value as the others do, every record is replaced exactly once and every record is deleted, and the index check is
clean; the log holds the stopped re-lookup's, replacement's and deletion's lines and, at each
finish, the count of every record of both runs.

Given "again", the table of the forms of the bulk replacement and deletion sent again instead,
each over a library of its own: the confirmed replacement posted twice at once, a stopped one
continued from its words' link by two requests at once, one over a detailed search stopped and
sent again as a new search with the same conditions, a writer's stopped one over his own records
and then the manager's over every record, and a deletion over a detailed search stopped and sent
again: every record changed once, no words left, the log's end lines counting every record once;
and the creator change's form sent again after some of its records were given back.

    stopped_walks_http.py BASE_URL PROGRAM_DIR [again]

PROGRAM_DIR holds the control files of the test build (written and removed here, nothing else).
Prints "ok", or what failed, and exits 0 or 1.
"""
import csv
import html
import io
import os
import re
import sys
import threading

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from commit_cut_http import Program, answered  # noqa: E402
from csv_export_http import download  # noqa: E402
from field_pages_http import (Visitor, add_record, code_of, create_library, expect, failures,  # noqa: E402
                              field_rows, form_fields, install, number_in)
from import_between_batches_http import merge_meeting_a_reader  # noqa: E402
from import_pages_http import csv_bytes, key_of, upload  # noqa: E402
from library_log_calls_http import log_lines  # noqa: E402
from gate_table_http import set_rights  # noqa: E402
from library_log_http import switch  # noqa: E402
from notification_pages_http import edit_record  # noqa: E402

RECORDS = 2500
CODES = ["%04d" % n for n in range(RECORDS)]
NAMES = ["name-%04d" % n for n in range(RECORDS)]


def exported(visitor, did):
    """The columns of the library's download after the record number ("code", "name", "grp",
    "company" and, once it is there, "no"), each [values in record order]."""
    rows = list(csv.reader(io.StringIO(download(visitor, did, "the download").decode("cp932"), newline="")))
    rows = [row for row in rows if row and row[0].isdigit()]
    return {what: [row[i] for row in rows if len(row) > i]
            for i, what in enumerate(("rid", "code", "name", "grp", "company", "no"))}


def said(visitor, did):
    """The ids of the words about walks that have not ended, on the record list and the library
    list (the same on both, or a failure noted), with the counts they say."""
    found = []
    for query in ("page=DBView&DID=%d" % did, "page=DBIndex"):
        text = visitor.get(query)["text"]
        words = re.findall(r'id="tv_([a-z]+stopped)%d[^"]*">([^<]*)<' % did, text)
        found.append(sorted((kind, re.findall(r'(\d+) 件', said)) for kind, said in words))
    expect(found[0] == found[1], "the record list says %r, the library list %r" % (found[0], found[1]))
    return {kind: count[0] if count else "" for kind, count in found[0]}


def sorted_first_page(visitor, did, order, reverse):
    text = visitor.get("page=DBView&DID=%d&S=%s&R=%d" % (did, order, reverse))["text"]
    return [html.unescape(v) for v in re.findall(r'(name-\d{4})', text)]


def bulk_done(answer):
    """A bulk page that ran to its end: it answers with its page of what it did."""
    return answer.get("status") == 200 and not code_of(answer)


def finish(visitor, did, form_id):
    shown = visitor.get("page=DBLibraryIndex&DID=%d" % did)
    fields = form_fields(shown["text"], form_id)
    expect(fields, "the index check page offers no form %s: %r %r" % (
        form_id, code_of(shown), re.findall(r'id="(ix_[a-z]+\d*)"', shown["text"])))
    if fields:
        answer = visitor.post(fields)
        expect(answered(answer), "%s: %r" % (form_id, code_of(answer) or answer["text"][:200]))


def logged(visitor, did, operation):
    """The details of the library's log lines of the operation, in order."""
    rows = csv.reader(io.StringIO("\n".join(log_lines(visitor, did))))
    return [row[6] for row in rows if len(row) == 7 and row[5] == operation]


def killed_until_said(program, did, owner, what, form_of, done):
    """The walk's form sent with the request killed at the end of a commit, the first one on, and
    again one commit later each time until the pages say that it stopped (a kill before its first
    batch is in leaves nothing)."""
    for commit in range(1, 6):
        form = form_of()
        program.cut_next_at("synced %d" % commit)
        answer = owner.post(form)
        expect(program.taken() and not done(answer), "%s ran on: %r" % (what, answer.get("location")))
        if not program.taken():
            os.remove(os.path.join(program.root, "commit-cut"))
        if done(answer) or not program.taken() or said(owner, did):
            break
        expect(answer.get("status") != 200 or not code_of(answer), "%s: refused with %r" % (what, code_of(answer)))


def import_library(owner, title):
    """A library of RECORDS records made from a CSV file: code, name, grp ("G") and an empty
    company, all String fields. (its number or None with the failure noted, {field name: fid})."""
    answer = upload(owner, "DBImportCSV", [], "rows.csv",
                    csv_bytes([[c, n, "G", ""] for c, n in zip(CODES, NAMES)]))
    expect(key_of(answer) is not None, "the upload was refused: %r" % code_of(answer))
    form = dict(form_fields(owner.get(answer["location"].split("?", 1)[1])["text"], "tv_importform"))
    form.update({"Name": title, "Type1": "String", "Name1": "code", "Type2": "String", "Name2": "name",
                 "Type3": "String", "Name3": "grp", "Type4": "String", "Name4": "company"})
    answer = owner.post(form)
    did = number_in(answer.get("location", ""), "Added")
    expect(did is not None, "the import of %s failed: %r" % (title, code_of(answer)))
    if did is None:
        return None, {}
    return did, {row[2]: row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])}


def field_form(visitor, did, fid, settings):
    shown = form_fields(visitor.get("page=DBFieldEdit&DID=%d&FID=%d" % (did, fid))["text"], "tv_fieldform")
    return [[k, settings.get(k, v)] for k, v in shown] + [[k, v] for k, v in settings.items() if k not in dict(shown)]


def main():
    base, root = sys.argv[1:3]
    install(base, [("hanako", "hana-pw"), ("jiro", "jiro-pw")])
    owner, reader = Visitor(base), Visitor(base)
    owner.login("hanako", "hana-pw")
    reader.login("jiro", "jiro-pw")
    if sys.argv[3:] == ["again"]:
        sent_again(base, root, owner, reader, Program(root))
        print("\n".join(failures) if failures else "ok")
        return 1 if failures else 0
    did, fields = import_library(owner, "walks")
    if did is None:
        return 1
    code, name, grp, company = (fields.get(f) for f in ("code", "name", "grp", "company"))
    program = Program(root)
    # Every record relates to the one record of "companies" through grp, and looks up its company.
    companies = create_library(owner, "companies", [("key", "String"), ("company", "String")])
    ckey, ccompany = [row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % companies)["text"])]
    crid, answer = add_record(owner, companies, {ckey: "G", ccompany: "first"})
    expect(crid is not None, "the related record was not added: %r" % code_of(answer))
    relation = owner.post({"page": "DBRelationEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did,
                           "RDID": companies, "Name": "company", "FID": grp, "RFID": ckey, "Count": "1",
                           "lfid1": company, "rlfid1": ccompany})
    expect(number_in(relation.get("location", ""), "related") is not None, "relation not added: %r" % code_of(relation))

    def types():
        return {row[0]: row[1] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])}

    def numbering_fid():
        return {row[2]: row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])}.get("no")

    def type_change():
        return field_form(owner, did, code, {"Type": "Number"})

    def type_stopped():
        expect(types().get(code) == "String", "the stopped change already names the new type")
        values = exported(owner, did)["code"]
        changed = sum(1 for v, c in zip(values, CODES) if v != c)
        expect(0 < changed < RECORDS and all(v in (c, str(int(c))) for v, c in zip(values, CODES)),
               "the stopped change converted %d values, or others than its own" % changed)

    def type_done():
        expect(types().get(code) == "Number", "the finished change does not name the new type")
        values = exported(owner, did)["code"]
        expect(values == [str(int(c)) for c in CODES], "values not of the new type after the finish")

    def sort_on():
        # Sorting switched off first (the import may have switched it on), so that switching it
        # on rebuilds the index.
        off = [[k, v] for k, v in field_form(owner, did, name, {}) if k != "Sort"]
        answer = owner.post(off)
        expect(answered(answer), "sorting switched off: %r" % (code_of(answer) or answer["text"][:200]))
        return field_form(owner, did, name, {"Sort": "1"})

    def sorted_shows_all(order=None):
        pages = [sorted_first_page(owner, did, order or name, r) for r in (0, 1)]
        expect(any(NAMES[-1] in p for p in pages), "the list sorted by the half index lacks the last record: %r"
               % pages)

    def sorted_done():
        shown = sorted_first_page(owner, did, name, 1)
        expect(shown[:1] == [NAMES[-1]] and shown == sorted(shown, reverse=True),
               "the list sorted by the rebuilt index: %r" % shown[:5])

    def number_field():
        return {"page": "DBFieldEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did,
                "Name": "no", "Type": "Numbering", "Start": "1", "SetExist": "1"}

    def numbers_stopped():
        count = said(owner, did).get("numberstopped")
        expect(count in ("1000", "2000"), "the numbering says %r records, not its committed batches" % count)

    def numbers_done():
        values = exported(owner, did).get("no", [])
        expect(values == [str(n) for n in range(1, RECORDS + 1)], "the numbers are not 1 to %d in record order: %r"
               % (RECORDS, values[995:1005]))

    calendar = {}

    def created_order_form():
        # A calendar view by creation time makes the library's creation-time index.
        if "vid" not in calendar:
            answer = owner.post({"page": "DBViewEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did,
                                 "op": "add", "Name": "cal"})
            calendar["vid"] = number_in(answer.get("location", ""), "VID")
            expect(calendar["vid"] is not None, "the calendar view was not added: %r" % code_of(answer))
        query = "page=DBViewCalendar&DID=%d&VID=%d" % (did, calendar["vid"] or 0)
        form = dict(form_fields(owner.get(query)["text"], "vk_calform"))
        form.update({"DateFieldID": "CTime", "TitleFieldID": str(name)})
        return form

    def replace_form():
        query = "page=DBRecordReplace&DID=%d&Text=name" % did
        fields = form_fields(owner.get(query + "&Choose=1&FID=%d" % name)["text"], "tv_valueform")
        typed = {"OldStr": "name", "NewStr": "namex"}
        fields = [[k, typed.get(k, v)] for k, v in fields]
        check = owner.request("&".join("%s=%s" % (k, v) for k, v in fields))["text"]
        return form_fields(check, "tv_replaceform")

    def replaced(count):
        values = exported(owner, did)["name"]
        expect(values == ["namex" + n[4:] for n in NAMES[:count]] + NAMES[count:],
               "not the first %d records replaced once each: %r" % (count, sorted(set(v[:6] for v in values))))

    def delete_form():
        return form_fields(owner.get("page=DBRecordDeleteAll&DID=%d&Text=namex" % did)["text"], "tv_deleteform")

    def left():
        return len(exported(owner, did)["rid"])

    # (what, the form of the request killed after its first batch, the words then said, the
    # finishing form's id, what must hold when stopped, what must hold at the end)
    table = (
        ("type change", type_change, "typestopped", lambda: "ix_formfinishtype%d" % code, type_stopped, type_done),
        ("field index", sort_on, "indexstopped", lambda: "ix_formfields", sorted_shows_all, sorted_done),
        ("numbering", number_field, "numberstopped", lambda: "ix_formfinishnumber%s" % numbering_fid(),
         numbers_stopped, numbers_done),
        ("creation-time index", created_order_form, "indexstopped", lambda: "ix_formcreatetime",
         lambda: sorted_shows_all("c"), lambda: sorted_shows_all("c")),
    )
    for what, walk, words, form_id, stopped, done in table:
        killed_until_said(program, did, owner, what, walk, answered)
        now = said(owner, did)
        expect(list(now) == [words], "%s: the pages say %r" % (what, now))
        stopped()
        finish(owner, did, form_id())
        expect(said(owner, did) == {}, "%s: still said after the finish" % what)
        done()
        index = owner.get("page=DBLibraryIndex&DID=%d" % did)["text"]
        expect('id="ix_fieldsok"' in index and 'id="ix_ctok"' in index, "%s: the index check finds faults" % what)
    # The re-lookup stopped and sent again after its related record changed is a case of
    # stopped_walks_finish_http.py.
    switch(owner, did, ["Replace", "DeleteRecord"])

    # The bulk replacement holds its batches while nobody waits: a reader waiting for the
    # library at the end of its first batch makes it commit, and it is killed just after.
    form = replace_form()
    program.cut_next_at("let-others-in 1")
    answer, _ = merge_meeting_a_reader(owner, reader, root, form, did, "batch-end 1")
    expect(program.taken() and not bulk_done(answer), "the replacement ran on: %r" % answer.get("location"))
    expect(said(owner, did) == {"replacestopped": "1000"}, "the stopped replacement: %r" % said(owner, did))
    replaced(1000)
    # Sent again as the words say, the same replacement takes the records it had not reached.
    answer = owner.post(form)
    expect(bulk_done(answer), "the replacement sent again: %r" % (code_of(answer) or answer["text"][:200]))
    expect(said(owner, did) == {}, "the finished replacement is still said: %r" % said(owner, did))
    replaced(RECORDS)
    lines = logged(owner, did, "レコード一括編集")
    what = "フィールド=name,置換前=name,置換後=namex,簡易検索=name"
    expect(lines[:1] == [what] and lines[-1:] == [what + ",レコード数=%d" % RECORDS]
           and not any("レコード数" in line for line in lines[:-1]),
           "the replacement's lines: %r" % lines)

    # The creator index: every record given to jiro, who may read only the records he created;
    # his creator rights taken away and given again rebuild the index the list of his records
    # reads. Killed after its first batch, his list reads nothing of the half index but still
    # shows every record of his, and says that an index is being rebuilt; the index check page's
    # repair finishes it.
    shown = owner.get("page=DBRecordCreator&DID=%d" % did)["text"]
    users = dict((who, value) for value, who in re.findall(r'<option value="(\d+)">([^<]*)</option>', shown))
    answer = owner.post([[k, users.get("jiro", "") if k == "UID" else v]
                         for k, v in form_fields(shown, "tv_creatorform")])
    expect(bulk_done(answer), "the records not given to jiro: %r" % (code_of(answer) or answer["text"][:200]))
    for key, rights in (("All", []), ("User", []), ("Guest", []), ("Creator", [])):
        set_rights(owner, did, key, rights)

    def creator_rights():
        form = {"page": "DBLibraryRights", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "FID": 0,
                "Key": "Creator", "op": "set", "Read": "1"}
        return form

    def his_list_shows_all():
        pages = [re.findall(r'(namex-\d{4})', reader.get("page=DBView&DID=%d&R=%d" % (did, r))["text"])
                 for r in (0, 1)]
        expect(any(NAMES[0].replace("name", "namex") in p for p in pages) and
               any(NAMES[-1].replace("name", "namex") in p for p in pages),
               "jiro's list does not show his first and last records: %r" % [p[:3] for p in pages])

    killed_until_said(program, did, owner, "the creator index", creator_rights, answered)
    expect(said(owner, did) == {"indexstopped": ""}, "the stopped creator index: %r" % said(owner, did))
    his = reader.get("page=DBView&DID=%d" % did)["text"]
    expect('id="tv_indexstopped%d"' % did in his, "jiro's list does not say that an index is being rebuilt")
    his_list_shows_all()
    finish(owner, did, "ix_formfields")
    expect(said(owner, did) == {}, "the finished creator index is still said: %r" % said(owner, did))
    his_list_shows_all()
    index = owner.get("page=DBLibraryIndex&DID=%d" % did)["text"]
    expect('id="ix_fieldsok"' in index and 'id="ix_ctok"' in index, "the creator index: the index check finds faults")

    # The bulk deletion commits each batch: killed one commit later each time until its first
    # batch of deleted records is in, it says how many went; sent again it deletes the rest.
    killed_until_said(program, did, owner, "the deletion", delete_form, bulk_done)
    expect(said(owner, did) == {"deletestopped": "1000"}, "the stopped deletion: %r" % said(owner, did))
    expect(left() == RECORDS - 1000, "the stopped deletion left %d records" % left())
    answer = owner.post(delete_form())
    expect(bulk_done(answer), "the deletion sent again: %r" % (code_of(answer) or answer["text"][:200]))
    expect(said(owner, did) == {} and left() == 0, "the finished deletion: %r, %d left" % (said(owner, did), left()))
    # The stopped deletion's line, and at the finish every deleted record counted once.
    lines = logged(owner, did, "レコード一括削除")
    expect(lines[:1] == ["簡易検索=namex"] and lines[-1:] == ["簡易検索=namex,レコード数=%d" % RECORDS]
           and not any("レコード数" in line for line in lines[:-1]),
           "the deletion's lines: %r" % lines)
    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


def at_once(posts):
    """The posts [(visitor, form)] sent together, each from a thread of its own; their answers."""
    answers = [{} for _ in posts]
    threads = [threading.Thread(daemon=True, target=lambda i=i, v=v, f=f: answers.__setitem__(i, v.post(f)))
               for i, (v, f) in enumerate(posts)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return answers


def done_count(answer):
    """The count a bulk page's answer says it did; None when it says none."""
    found = re.search(r'id="tv_donecount">(\d+)<', answer.get("text", ""))
    return int(found.group(1)) if found else None


def searched(visitor, did, page, fid, text):
    """The draft key of a search (the field fid holds text) sent from the bulk page's search form,
    as a new search each time."""
    shown = visitor.post({"page": page, "CSRFTicket": visitor.ticket(), "DID": did, "SearchForm": "1",
                          "Level": "1", "OR": "0", "CC": "1", "FID0": fid, "Expr0": "CO", "Text0": text})
    found = re.search(r'name="SSID" value="([^"]*)"', shown.get("text", ""))
    expect(found is not None, "no search kept by %s: %r" % (page, code_of(shown)))
    return found.group(1) if found else ""


def replacement_form(visitor, did, selection, fid, old, new):
    """The confirming form of the replacement of old by new in the field over the selection (a
    query string), as its pages give it."""
    query = "page=DBRecordReplace&DID=%d&%s" % (did, selection)
    fields = form_fields(visitor.get(query + "&Choose=1&FID=%d" % fid)["text"], "tv_valueform")
    typed = {"OldStr": old, "NewStr": new}
    check = visitor.request("&".join("%s=%s" % (k, typed.get(k, v)) for k, v in fields))["text"]
    form = form_fields(check, "tv_replaceform")
    expect(form, "no confirming form of the replacement over %s: %r" % (selection, check[-400:]))
    return form


def stop_replacement(program, visitor, waiter, root, did, form):
    """The replacement posted, killed once its first batch is in (committed for the waiter, who is
    another user: a session of the same user would wait for that user's own store instead)."""
    program.cut_next_at("let-others-in 1")
    answer, _ = merge_meeting_a_reader(visitor, waiter, root, form, did, "batch-end 1")
    expect(program.taken() and not bulk_done(answer), "the replacement ran on: %r" % answer.get("location"))


def sent_again(base, root, owner, jiro, program):
    """The confirming forms of the bulk replacement and deletion posted again, twice at once, from
    the stopped run's link, as a new search with the same conditions and by another user over
    another reach: every record of the selection is changed once, no words are left, and the log's
    end line counts every record once."""
    def library(title):
        did, fields = import_library(owner, title)
        switch(owner, did, ["Replace", "DeleteRecord"])
        return did, fields.get("name")

    def replaced_once(what, did, marked=NAMES):
        values = exported(owner, did)["name"]
        want = ["namex" + n[4:] for n in marked]
        expect(values == want, "%s: not every record replaced once: %r" %
               (what, sorted((p, sum(1 for v in values if v.startswith(p))) for p in set(v[:7] for v in values))))

    def ended(what, did, operation, count, lines_of=None):
        expect(said(owner, did) == {}, "%s: still said at the end: %r" % (what, said(owner, did)))
        lines = logged(owner, did, operation)
        counted = [line for line in lines if "レコード数" in line]
        expect(len(counted) == 1 and lines[-1:] == counted and counted[0].endswith("レコード数=%d" % count),
               "%s: the log's lines: %r" % (what, lines))

    # (what, the case run over a new library)
    def twice_at_once(did, name):
        form = replacement_form(owner, did, "Text=name", name, "name", "namex")
        answers = at_once([(owner, form), (owner, form)])
        expect(all(bulk_done(a) for a in answers), "an answer failed: %r" % [code_of(a) for a in answers])
        counts = [done_count(a) for a in answers]
        expect(None not in counts and max(counts) <= RECORDS, "the answers say %r" % counts)
        replaced_once("posted twice at once", did)
        ended("posted twice at once", did, "レコード一括編集", RECORDS)
        # Back and resend once it ended: nothing more.
        again = owner.post(form)
        expect(bulk_done(again) and done_count(again) in counts, "sent again later: %r" % done_count(again))
        replaced_once("sent again later", did)

    def continued_twice(did, name):
        form = replacement_form(owner, did, "Text=name", name, "name", "namex")
        stop_replacement(program, owner, jiro, root, did, form)
        expect(said(owner, did) == {"replacestopped": "1000"}, "the stopped replacement: %r" % said(owner, did))
        words = owner.get("page=DBView&DID=%d" % did)["text"]
        link = re.search(r'id="tv_replacefinish%d-\d+" href="[^"?]*\?([^"]*)"' % did, words)
        expect(link is not None, "the stopped replacement's words carry no link to go on")
        if link is None:
            return
        shown = owner.get(html.unescape(link.group(1)))["text"]
        rest = form_fields(shown, "tv_replaceform")
        expect(dict(rest).get("RunKey") == dict(form).get("RunKey") and dict(rest).get("OldStr") == "name",
               "the link's form is not the stopped run's: %r" % rest)
        answers = at_once([(owner, rest), (owner, rest)])
        expect(all(bulk_done(a) for a in answers), "a continuation failed: %r" % [code_of(a) for a in answers])
        replaced_once("continued twice at once", did)
        ended("continued twice at once", did, "レコード一括編集", RECORDS)

    def same_search_again(did, name):
        first = searched(owner, did, "DBRecordReplace", name, "name")
        form = replacement_form(owner, did, "SSID=%s&DR=1" % first, name, "name", "namex")
        stop_replacement(program, owner, jiro, root, did, form)
        expect(said(owner, did) == {"replacestopped": "1000"}, "the stopped replacement: %r" % said(owner, did))
        second = searched(owner, did, "DBRecordReplace", name, "name")
        expect(second != first, "the search sent again kept its key")
        answer = owner.post(replacement_form(owner, did, "SSID=%s&DR=1" % second, name, "name", "namex"))
        expect(bulk_done(answer) and done_count(answer) == RECORDS - 1000, "sent again: %r" % done_count(answer))
        replaced_once("the same search again", did)
        ended("the same search again", did, "レコード一括編集", RECORDS)

    def manager_after_writer(did, name):
        # jiro created the records of the first 500 and the last 500 numbers; he may change only
        # those, hanako every record.
        shown = owner.get("page=DBRecordCreator&DID=%d" % did)["text"]
        users = dict((who, value) for value, who in re.findall(r'<option value="(\d+)">([^<]*)</option>', shown))
        for text in ("name-00", "name-01", "name-02", "name-03", "name-04", "name-2"):
            form = form_fields(owner.get("page=DBRecordCreator&DID=%d&Text=%s" % (did, text))["text"], "tv_creatorform")
            answer = owner.post([[k, users.get("jiro", "") if k == "UID" else v] for k, v in form])
            expect(bulk_done(answer), "records not given to jiro: %r" % code_of(answer))
        for key, rights in (("All", []), ("Guest", []), ("User", ["Read"]), ("Creator", ["Read", "Write"])):
            set_rights(owner, did, key, rights)
        owner.post({"page": "DBLibraryRights", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "Bulk": "1",
                    "Key": "User", "op": "set", "Replace": "1"})
        his = replacement_form(jiro, did, "Text=name", name, "name", "namex")
        stop_replacement(program, jiro, owner, root, did, his)
        expect(said(owner, did) == {"replacestopped": "500"}, "jiro's stopped replacement: %r" % said(owner, did))
        answer = owner.post(replacement_form(owner, did, "Text=name", name, "name", "namex"))
        expect(bulk_done(answer) and done_count(answer) == RECORDS - 500, "hanako's: %r" % done_count(answer))
        replaced_once("the manager after the writer", did)
        ended("the manager after the writer", did, "レコード一括編集", RECORDS)

    def deletion_same_search(did, name):
        def delete_form():
            ssid = searched(owner, did, "DBRecordDeleteAll", name, "name")
            return form_fields(owner.get("page=DBRecordDeleteAll&DID=%d&SSID=%s&DR=1" % (did, ssid))["text"],
                               "tv_deleteform")

        killed_until_said(program, did, owner, "the deletion", delete_form, bulk_done)
        expect(said(owner, did) == {"deletestopped": "1000"}, "the stopped deletion: %r" % said(owner, did))
        # Its words' link shows its confirming form again, over the rest of the same search.
        words = owner.get("page=DBView&DID=%d" % did)["text"]
        link = re.search(r'id="tv_deletefinish%d-\d+" href="[^"?]*\?([^"]*)"' % did, words)
        shown = owner.get(html.unescape(link.group(1)))["text"] if link else ""
        expect(form_fields(shown, "tv_deleteform") and re.search(r'id="tv_count">%d<' % (RECORDS - 1000), shown),
               "the stopped deletion's link shows no form over the rest: %r" % shown[-400:])
        form = delete_form()
        answer = owner.post(form)
        expect(bulk_done(answer) and done_count(answer) == RECORDS - 1000, "sent again: %r" % done_count(answer))
        expect(len(exported(owner, did)["rid"]) == 0, "records left after the deletion")
        ended("the deletion sent again", did, "レコード一括削除", RECORDS)
        again = owner.post(form)
        expect(bulk_done(again) and done_count(again) == RECORDS - 1000, "its form resent: %r" % done_count(again))
        ended("the deletion's form resent", did, "レコード一括削除", RECORDS)

    def creator_form_again(did, name):
        def mine():
            found = re.search(r'id="tv_mine">[^<]*?(\d+)', owner.get("page=DBRecordCreator&DID=%d" % did)["text"])
            return int(found.group(1)) if found else None

        def creator_form(text, who):
            shown = owner.get("page=DBRecordCreator&DID=%d&Text=%s" % (did, text))["text"]
            users = dict((u, value) for value, u in re.findall(r'<option value="(\d+)">([^<]*)</option>', shown))
            return [[k, users.get(who, "") if k == "UID" else v] for k, v in form_fields(shown, "tv_creatorform")]

        to_jiro = creator_form("name-00", "jiro")
        answer = owner.post(to_jiro)
        expect(bulk_done(answer) and done_count(answer) == 100, "to jiro: %r" % done_count(answer))
        answer = owner.post(creator_form("name-000", "hanako"))
        expect(bulk_done(answer) and mine() == RECORDS - 90, "ten back to hanako: %r" % mine())
        # Back and resend of the first form: the ten stay hanako's, the answer is the first's.
        again = owner.post(to_jiro)
        expect(bulk_done(again) and done_count(again) == 100, "resent: %r" % done_count(again))
        expect(mine() == RECORDS - 90, "the resent form changed creators again: hanako has %r" % mine())

    table = (
        ("posted twice at once", twice_at_once),
        ("continued twice at once", continued_twice),
        ("the same search again", same_search_again),
        ("the manager after the writer", manager_after_writer),
        ("a deletion over the same search again", deletion_same_search),
        ("the creator form posted again", creator_form_again),
    )
    for what, case in table:
        did, name = library(what[:20])
        if did is not None:
            case(did, name)


if __name__ == "__main__":
    sys.exit(main())
