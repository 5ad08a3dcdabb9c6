"""Walks over a library's records killed after their first commit, then finished as users do,
through lighttpd with the test build of `db`. Over a library of 2500 records related to one record
of another library:
- a re-lookup stopped, the related record's value changed, the same re-lookup sent again: every
  record holds the related record's present value, none the old one, the words end, and the log's
  end line counts each record once;
- a numbering of the existing records stopped, a record added (it takes its number from the
  counter), the numbering finished on the index check: every number once given is kept, every
  record has one, no number is given twice, the words end; the finish sent again says there was
  nothing to finish;
- a type change stopped (texts to numbers), the field's form sent with a type it may not take and
  with the stopped change's own type: each is refused and changes nothing (no value converted, the
  type and the words as they were), the form says where the change is finished; finished there,
  every value has the new type.

    stopped_walks_finish_http.py BASE_URL PROGRAM_DIR

PROGRAM_DIR holds the control files of the test build (written and removed here, nothing else).
Prints "ok", or what failed, and exits 0 or 1.
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stopped_walks_http import (RECORDS, CODES, NAMES, Program, add_record, answered, bulk_done,  # noqa: E402
                                code_of, create_library, csv_bytes, expect, exported, failures, field_form,
                                field_rows, form_fields, install, key_of, killed_until_said, logged, number_in,
                                said, switch, upload, Visitor, edit_record)


def made_library(owner):
    """The library of RECORDS records (code, name, grp, company) whose grp relates to the one
    record of "companies" and looks up its company: (did, its field ids by name, companies' did,
    the related record, the related company field)."""
    answer = upload(owner, "DBImportCSV", [], "rows.csv", csv_bytes([[c, n, "G", ""] for c, n in zip(CODES, NAMES)]))
    expect(key_of(answer) is not None, "the upload was refused: %r" % code_of(answer))
    form = dict(form_fields(owner.get(answer["location"].split("?", 1)[1])["text"], "tv_importform"))
    form.update({"Name": "walks", "Type1": "String", "Name1": "code", "Type2": "String", "Name2": "name",
                 "Type3": "String", "Name3": "grp", "Type4": "String", "Name4": "company"})
    answer = owner.post(form)
    did = number_in(answer.get("location", ""), "Added")
    if did is None:
        return None
    fields = {row[2]: row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])}
    companies = create_library(owner, "companies", [("key", "String"), ("company", "String")])
    ckey, ccompany = [row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % companies)["text"])]
    crid, answer = add_record(owner, companies, {ckey: "G", ccompany: "first"})
    expect(crid is not None, "the related record was not added: %r" % code_of(answer))
    relation = owner.post({"page": "DBRelationEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did,
                           "RDID": companies, "Name": "company", "FID": fields["grp"], "RFID": ckey, "Count": "1",
                           "lfid1": fields["company"], "rlfid1": ccompany})
    expect(number_in(relation.get("location", ""), "related") is not None, "relation not added: %r" % code_of(relation))
    return did, fields, companies, crid, ccompany


def finish_form(owner, did, form_id):
    """The index check page's form of that id (None, and a failure noted, when it offers none)."""
    fields = form_fields(owner.get("page=DBLibraryIndex&DID=%d" % did)["text"], form_id)
    expect(fields, "the index check page offers no form %s" % form_id)
    return fields


def finished(owner, form, what):
    """The finish posted: the page it comes back to says whether it finished something."""
    answer = owner.post(form)
    expect(answered(answer), "%s: %r" % (what, code_of(answer) or answer["text"][:200]))
    shown = owner.get(answer.get("location", "").split("?", 1)[-1])["text"]
    return ('id="ix_finished"' in shown, 'id="ix_nothingtofinish"' in shown)


def main():
    base, root = sys.argv[1:3]
    install(base, [("hanako", "hana-pw")])
    owner = Visitor(base)
    owner.login("hanako", "hana-pw")
    made = made_library(owner)
    if made is None:
        print("the import failed")
        return 1
    did, fields, companies, crid, ccompany = made
    code = fields["code"]
    program = Program(root)
    switch(owner, did, ["ReLookup"])

    # A re-lookup stopped after its first batch, the related value changed, sent again: every
    # record is looked up to the present value, those the stopped run did too.
    def relookup_form():
        return form_fields(owner.get("page=DBReLookup&DID=%d" % did)["text"], "tv_relookupform")

    killed_until_said(program, did, owner, "the re-lookup", relookup_form, bulk_done)
    stopped = said(owner, did)
    expect(list(stopped) == ["relookupstopped"], "the stopped re-lookup: %r" % stopped)
    looked = exported(owner, did)["company"]
    done = int(stopped.get("relookupstopped") or 0)
    expect(done > 0 and looked == ["first"] * done + [""] * (RECORDS - done),
           "the stopped re-lookup did not look up its first %d records: %r" % (done, sorted(set(looked))))
    edit_record(owner, companies, crid, ccompany, "second")
    answer = owner.post(relookup_form())
    expect(bulk_done(answer), "the re-lookup sent again: %r" % (code_of(answer) or answer["text"][:200]))
    expect(said(owner, did) == {}, "the finished re-lookup is still said: %r" % said(owner, did))
    looked = exported(owner, did)["company"]
    expect(looked == ["second"] * RECORDS,
           "records keep a value the related record no longer has: %r" % [(v, looked.count(v)) for v in set(looked)])
    lines = logged(owner, did, "再ルックアップ")
    expect(lines[:1] == ["リレーション=company"] and lines[-1:] == ["リレーション=company,レコード数=%d" % RECORDS]
           and not any("レコード数" in line for line in lines[:-1]),
           "the re-lookup's lines do not count each record once: %r" % lines)

    # A numbering stopped after its first batch, a record added, the numbering finished on the
    # index check: numbers once given are kept, and none is given twice.
    def number_field():
        return {"page": "DBFieldEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did,
                "Name": "no", "Type": "Numbering", "Start": "1", "SetExist": "1"}

    killed_until_said(program, did, owner, "the numbering", number_field, answered)
    stopped = said(owner, did)
    expect(list(stopped) == ["numberstopped"], "the stopped numbering: %r" % stopped)
    no = {row[2]: row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])}.get("no")
    # A whole number, as every code is, so that the type change below needs no confirmation.
    rid, answer = add_record(owner, did, {code: "2500", fields["name"]: "added"})
    expect(rid is not None, "the record was not added meanwhile: %r" % code_of(answer))
    given = exported(owner, did).get("no", [])
    expect(len(given) == RECORDS + 1 and given[-1] != "", "the added record has no number: %r" % given[-1:])
    form = finish_form(owner, did, "ix_formfinishnumber%s" % no)
    if form:
        expect(finished(owner, form, "the numbering's finish") == (True, False),
               "the numbering's finish does not say that it finished")
        # The same form again (Back and resend): nothing is left, and it says so.
        expect(finished(owner, form, "the numbering's finish sent again") == (False, True),
               "the finish sent again does not say that there was nothing to finish")
    expect(said(owner, did) == {}, "the finished numbering is still said: %r" % said(owner, did))
    numbers = exported(owner, did).get("no", [])
    expect(all(n for n in numbers) and len(set(numbers)) == len(numbers) == RECORDS + 1,
           "not every record numbered once, or a number given twice: %d numbered, %d distinct"
           % (sum(1 for n in numbers if n), len(set(numbers))))
    expect(all(g == n for g, n in zip(given, numbers) if g),
           "a number once given changed: %r" % [(g, n) for g, n in zip(given, numbers) if g and g != n][:5])

    # A type change stopped part way; the field's form then refused, whatever it asks, and
    # changing nothing; the change finished on the index check.
    killed_until_said(program, did, owner, "the type change", lambda: field_form(owner, did, code, {"Type": "Number"}),
                      answered)
    expect(list(said(owner, did)) == ["typestopped"], "the stopped type change: %r" % said(owner, did))
    before = exported(owner, did)["code"]
    expect(0 < sum(1 for v, c in zip(before, CODES) if v != c) < RECORDS, "the type change did not stop part way")
    shown = owner.get("page=DBFieldEdit&DID=%d&FID=%d" % (did, int(code)))["text"]
    expect('id="tv_typestopped"' in shown and "page=DBLibraryIndex" in shown,
           "the field's form does not say where the stopped change is finished")
    for what, settings in (("a type the field may not take", {"Type": "Image", "ConfirmType": "Image"}),
                           ("the stopped change's own type", {"Type": "Number", "ConfirmType": "Number"})):
        answer = owner.post(field_form(owner, did, code, settings))
        expect(str(code_of(answer)) == "13731", "%s: answered %r" % (what, code_of(answer) or answer.get("location")))
        expect(exported(owner, did)["code"] == before, "%s: values changed behind the refusal" % what)
        types = {row[0]: row[1] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])}
        expect(types.get(code) == "String", "%s: the field became %r" % (what, types.get(code)))
        expect(list(said(owner, did)) == ["typestopped"], "%s: the words went: %r" % (what, said(owner, did)))
    form = finish_form(owner, did, "ix_formfinishtype%s" % code)
    if form:
        expect(finished(owner, form, "the type change's finish") == (True, False),
               "the type change's finish does not say that it finished")
    expect(said(owner, did) == {}, "the finished type change is still said: %r" % said(owner, did))
    values = exported(owner, did)["code"]
    expect(values[:RECORDS] == [str(int(c)) for c in CODES], "values not of the new type after the finish")

    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
