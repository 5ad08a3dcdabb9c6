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
from field_pages_http import (Visitor, add_field, create_library, expect, failures, field_rows, form_fields,  # noqa: E402
                              install, number_in)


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


def field_named(answer, name, what):
    expect('id="tv_errorfield">\u9805\u76ee: %s</p>' % name in answer["text"],  # 項目
           "%s: the field %r is not named: %r" % (what, name, answer["text"][:800]))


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

    # Each refusal of the record form names its field and brings the form back as it was typed
    # (a date as its three lists, a moment as its text, a span as its counts).
    moment = field_id(add_field(owner, did, {"Type": "DateTime", "Name": "moment", "Text": "1"}))
    span = field_id(add_field(owner, did, {"Type": "TimeSpan", "Name": "span", "Unit": "hm"}))
    refusals = [
        ("a number that is none", {str(price): "twelve"}, 13715,
         "\u6570\u5024\u304c\u6b63\u3057\u304f\u306a\u3044\u304b", "price"),
        ("a moment typed as text", {"Text%d" % moment: "2024/2/30 10:00"}, 10415,
         "\u65e5\u6642\u304c\u6b63\u3057\u304f\u3042\u308a\u307e\u305b\u3093", "moment"),
        ("a span with a letter", {"%d_Hour" % span: "2x", "%d_Minute" % span: "30"}, 13911,
         "\u6642\u9593\u306e\u9577\u3055\u306f\u6570\u5b57\u3060\u3051", "span"),
        ("30 February", {"%d.Year" % day: "2024", "%d.Month" % day: "2", "%d.Day" % day: "30"}, 10401,
         "\u65e5\u4ed8\u304c\u6b63\u3057\u304f\u3042\u308a\u307e\u305b\u3093", "day"),
    ]
    for what, values, code, words, name in refusals:
        typed = dict(values, **{str(title): what})
        refused = owner.post(record_form(typed))
        check_page(refused, code, words, what)
        field_named(refused, name, what)
        got = kept(refused)
        expect(all(got.get(k) == v for k, v in typed.items()), "%s: the form lost what was typed: %r" % (what, got))

    # The last form, mended, is saved.
    got["%d.Day" % day] = "29"
    saved = owner.post(list(got.items()))
    rid = number_in(saved["location"], "RID")
    expect(rid is not None and "saved=1" in saved["location"],
           "the mended form was not saved: %r" % (saved["error"] or saved["text"][:300]))

    # A change sent without the record's edit lock cannot be saved: what was typed is shown to
    # be copied, without a save button, with a way to open the record anew.
    unlocked = owner.post(record_form({str(title): "typed without the lock"}, rid=rid or 1))
    check_page(unlocked, 13721, "\u7de8\u96c6\u3067\u304d\u308b\u6642\u9593\u304c\u904e\u304e\u305f\u304b",
               "a change without the lock")
    expect(kept(unlocked).get(str(title)) == "typed without the lock", "the typed value of a locked-out change is lost")
    expect('id="tv_save"' not in unlocked["text"] and 'id="tv_reopen"' in unlocked["text"],
           "a locked-out change offers saving again or no way to reopen the record")

    for failure in failures:
        print(failure)
    if not failures:
        print("ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
