"""The error pages over HTTP: each says in Japanese what went wrong, under the header bar and the
style sheet, with a way back; a refused record form comes back with what was typed.

    error_pages_http.py BASE_URL ACCOUNT PASSWORD

BASE_URL is lighttpd's root; ACCOUNT creates a library with a text, a number and a date field.
Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import os
import re
import sys
from xml.etree import ElementTree

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import listed  # noqa: E402
from field_pages_http import (Visitor, add_field, create_library, expect, field_rows, form_fields,  # noqa: E402
                              install, number_in, typed_moments, verdict)


def field_id(answer):
    """The field a field form's post added."""
    fid = number_in(answer["location"], "added")
    if fid is None:
        raise SystemExit("field not added: %r" % (answer["error"] or answer["text"][:300]))
    return fid


def check_page(answer, code, words, what):
    """The error page of code: its number, its words, the header bar, the style sheet, the way back."""
    text = answer["text"]
    expect(answer["error"] == str(code), "%s: error %r, not %d" % (what, answer["error"], code))
    expect(words in text, "%s: the words %r are missing: %r" % (what, words, text[:600]))
    expect('<div class="tv-header' in text and 'href="/static/webdb.css"' in text,
           "%s: no header bar or style sheet" % what)
    expect('id="tv_history"' in text and 'id="tv_top"' in text, "%s: no way back" % what)


def field_named(answer, fid, name, words, what):
    """A refused record form: the form's own page again (not the error page), the summary at the top
    naming the field with a link to its words, and the words beside that field's input, the only
    field marked."""
    text = answer["text"]
    expect('id="tv_errorsummary"' in text and 'id="tv_recordform"' in text and
           text.find('id="tv_errorsummary"') < text.find('id="tv_recordform"'),
           "%s: no summary above the form: %r" % (what, text[:800]))
    expect('id="tv_heading"' in text and "\u51e6\u7406\u4e2d\u306b\u30a8\u30e9\u30fc" not in text,  # 処理中にエラー
           "%s: the separate error page, not the form's page" % what)
    expect('id="tv_errorfield"><a href="#tv_fielderror%d">\u9805\u76ee: %s</a></p>' % (fid, name) in text,  # 項目
           "%s: the summary does not link the field %r: %r" % (what, name, text[:1200]))
    beside = re.search(r'<td class="record-value-%d tv-invalid"[^>]*>\s*<p class="tv-fielderror" id="tv_fielderror%d">'
                       r'([^<]*)</p>' % (fid, fid), text)
    expect(beside is not None and words in beside.group(1),
           "%s: the words %r are not beside the field %r: %r" % (what, words, name, beside and beside.group(1)))
    expect(text.count("tv-invalid") == 1, "%s: %d fields marked" % (what, text.count("tv-invalid")))
    said = re.search(r'<p class="tv-error" id="tv_message">([^<]*)</p>', text)
    expect(said is not None and said.group(1).startswith(words),
           "%s: the summary does not begin with the words: %r" % (what, said and said.group(1)))


def main():
    base, account, password = sys.argv[1:4]
    # The installation is made through its pages: the first visit, then the account.
    install(base, [(account, password)])
    owner = Visitor(base)
    owner.login(account, password)
    did = create_library(owner, "errors", [("title", "String"), ("price", "Number"), ("day", "Date")])
    title, price, day = [row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])]

    def record_form(values, rid=None):
        """The add form as shown, with these values typed; with rid, sent as a change of that record."""
        typed = dict(form_fields(owner.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform"))
        typed.update(values)
        if rid is not None:
            typed["RID"] = rid
        return typed

    def kept(answer):
        return dict(form_fields(answer["text"], "tv_recordform"))

    def records_listed():
        return len(listed(owner, did))

    # A page of the plain errors and one of the warnings.
    check_page(owner.get("page=Deep&ct=1"), 301,
               "\u753b\u9762\u306e\u3072\u306a\u5f62\u306b\u8aa4\u308a\u304c\u3042\u308a\u307e\u3059", "a broken page")
    # The error asked for as XML says the same words, in one element a program can read.
    answer = owner.get("page=Deep&ct=1&ViewXML=1")
    try:
        element = ElementTree.fromstring(re.sub(r"^<\?xml[^>]*\?>", "", answer["text"].strip()))
        expect(element.tag == "error" and element.get("code") == "301" and
               element.text.startswith("\u753b\u9762\u306e\u3072\u306a\u5f62"),
               "the XML error: %r" % answer["text"][:300])
    except ElementTree.ParseError as error:
        expect(False, "the XML error does not parse (%s): %r" % (error, answer["text"][:300]))
    forged = owner.post({"page": "DBRecordEdit", "rw": "in", "DID": did, str(title): "forged"})
    check_page(forged, 10103, "\u3053\u306e\u9001\u4fe1\u306f\u53d7\u3051\u4ed8\u3051\u3089\u308c\u307e\u305b\u3093",
               "a post without the ticket")
    expect("tv_recordform" not in forged["text"], "a forged post was offered the record form")

    # Each refusal of the record form brings the form's page back as it was typed (a date as its
    # three lists, a moment as its text, a span as its counts), its words beside the field they
    # name, and stores nothing.
    moment = field_id(add_field(owner, did, {"Type": "DateTime", "Name": "moment", "Text": "1"}))
    span = field_id(add_field(owner, did, {"Type": "TimeSpan", "Name": "span", "Unit": "hm"}))
    need = field_id(add_field(owner, did, {"Type": "String", "Name": "need", "Necessary": "1"}))
    site = field_id(add_field(owner, did, {"Type": "URL", "Name": "site"}))
    count = field_id(add_field(owner, did, {"Type": "Number", "Name": "count", "Min": "1", "Max": "10"}))
    when = field_id(add_field(owner, did, {"Type": "Date", "Name": "when", "Text": "1"}))
    doc = field_id(add_field(owner, did, {"Type": "File", "Name": "doc"}))
    number_words = "\u6570\u5024\u304c\u6b63\u3057\u304f\u306a\u3044\u304b"  # 数値が正しくないか
    filled = {str(need): "filled"}
    refusals = [
        ("a number that is none", {str(price): "twelve"}, 13715, number_words, price, "price"),
        ("a moment typed as text", {"Text%d" % moment: "2024/2/30 10:00"}, 10415,
         "\u65e5\u6642\u304c\u6b63\u3057\u304f\u3042\u308a\u307e\u305b\u3093", moment, "moment"),
        ("a span with a letter", {"%d_Hour" % span: "2x", "%d_Minute" % span: "30"}, 13911,
         "\u6642\u9593\u306e\u9577\u3055\u306f\u6570\u5b57\u3060\u3051", span, "span"),
        ("a required field left empty", {str(need): "", str(site): "http://example.com/kept"}, 10204,
         "\u5165\u529b\u304c\u5fc5\u8981\u306a\u9805\u76ee\u304c\u7a7a\u6b04", need, "need"),  # 入力が必要な項目が空欄
        ("an address of a refused scheme", dict(filled, **{str(site): "javascript:alert(1)"}), 13707,
         "\u3053\u306e\u30a2\u30c9\u30ec\u30b9\u306e\u5f62\u5f0f", site, "site"),  # このアドレスの形式
        ("a number out of its range", dict(filled, **{str(count): "11"}), 13715, number_words, count, "count"),
        ("a date text that names no day", dict(filled, **{"Text%d" % when: "\u3042\u3057\u305f"}), 10401,  # あした
         "\u65e5\u4ed8\u304c\u6b63\u3057\u304f\u3042\u308a\u307e\u305b\u3093", when, "when"),
        ("30 February", dict(filled, **{"%d.Year" % day: "2024", "%d.Month" % day: "2", "%d.Day" % day: "30"}), 10401,
         "\u65e5\u4ed8\u304c\u6b63\u3057\u304f\u3042\u308a\u307e\u305b\u3093", day, "day"),
    ]
    for what, values, code, words, fid, name in refusals:
        # A date given in its parts is typed into its text box where the form shows that.
        typed = typed_moments(record_form({}), dict(values, **{str(title): what}))
        refused = owner.post(record_form(typed))
        check_page(refused, code, words, what)
        field_named(refused, fid, name, words, what)
        got = kept(refused)
        expect(all(got.get(k) == v for k, v in typed.items()), "%s: the form lost what was typed: %r" % (what, got))
        expect("RID=" not in refused["location"], "%s: a record was saved" % what)
        # An upload cannot outlive a refused request: the File field asks for it again.
        expect('id="tv_filenote%d"' % doc in refused["text"], "%s: the File field does not ask for its file again" % what)
    expect(records_listed() == 0, "refused forms stored %d records" % records_listed())

    # The last form, mended, is saved: the first record of the library, nothing refused took a number.
    if "Text%d" % day in got:
        got["Text%d" % day] = "2024/2/29"
    else:
        got["%d.Day" % day] = "29"
    saved = owner.post(list(got.items()))
    rid = number_in(saved["location"], "RID")
    expect(rid == 1 and "saved=1" in saved["location"],
           "the mended form was not saved as the first record: %r" % (saved["location"] or saved["error"] or saved["text"][:300]))

    # A change sent without the record's edit lock cannot be saved: what was typed is shown to
    # be copied, without a save button, with a way to open the record anew.
    unlocked = owner.post(record_form({str(title): "typed without the lock"}, rid=rid or 1))
    check_page(unlocked, 13721, "\u7de8\u96c6\u3067\u304d\u308b\u6642\u9593\u304c\u904e\u304e\u305f\u304b",
               "a change without the lock")
    expect(kept(unlocked).get(str(title)) == "typed without the lock", "the typed value of a locked-out change is lost")
    expect('id="tv_save"' not in unlocked["text"] and 'id="tv_reopen"' in unlocked["text"],
           "a locked-out change offers saving again or no way to reopen the record")
    # A refusal that names no field is said at the top of the form, and marks no field.
    expect('id="tv_errorsummary"' in unlocked["text"] and "tv-invalid" not in unlocked["text"] and
           'id="tv_errorfield"' not in unlocked["text"], "the lock's refusal is not said at the top of the form alone")

    # A change of the record, opened as its button does, refused: its own edit form again, with
    # the way to stop editing, and the record as it was.
    opening = form_fields(owner.get("page=DBRecordEdit&DID=%d&RID=%d" % (did, rid or 1))["text"], "tv_openform")
    change = dict(form_fields(owner.open(opening)["text"], "tv_recordform"))
    stored_title = change.get(str(title))
    change.update({str(title): "changed, then refused", str(price): "1,2,3x"})
    refused = owner.post(change)
    check_page(refused, 13715, number_words, "a refused change")
    field_named(refused, price, "price", number_words, "a refused change")
    expect(("\u30ec\u30b3\u30fc\u30c9 %d \u306e\u7de8\u96c6" % (rid or 1)) in refused["text"] and  # レコード N の編集
           'id="tv_cancel"' in refused["text"], "a refused change does not come back as the record's edit form")
    expect(kept(refused).get(str(title)) == "changed, then refused", "a refused change lost what was typed")
    row = listed(owner, did).get(rid or 1, [])
    expect(stored_title == "30 February" and stored_title in row and "changed, then refused" not in row,
           "a refused change was stored: %r" % row)

    return verdict()


if __name__ == "__main__":
    sys.exit(main())
