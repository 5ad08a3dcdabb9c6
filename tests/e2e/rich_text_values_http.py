"""Rich text typed into the record form, through lighttpd from an empty program directory: markup
the filter reads (also as pasted pages write it: unquoted values, bare attributes, parentheses)
is stored filtered and shown with its formatting on the record page and in the list, the CSV
export keeping its plain text; hostile markup is stored defused; markup the filter cannot read
is refused with its words beside the field, the form kept as typed, and nothing stored, for a new
record and for an edit alike.

    rich_text_values_http.py BASE_URL

Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import csv
import io
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from csv_export_http import download  # noqa: E402
from error_pages_http import check_page, field_id, field_named  # noqa: E402
from field_pages_http import (Visitor, add_field, code_of, create_library, expect, form_fields, install,  # noqa: E402
                              number_in, verdict)

# (typed, what the record page and the list show of it, the plain text the CSV export holds)
READABLE = [
    ("<p>d<b>bold</b></p>", "<p>d<b>bold</b></p>", "dbold"),
    ("<p>f</p><a href=x title=a(1)>t</a>", '<p>f</p><a href="x" title="a(1)">t</a>', None),
    ("<a href=http://example.com/a?b=1&c=(2)>link</a> <i>it</i>", '<a href="http://example.com/a?b=1&c=(2)">link</a> <i>it</i>',
     None),
    ("<ul><li>one<li>two</ul><hr noshade/><br/ >", "<ul><li>one<li>two</ul><hr noshade=\"\"></hr><br>", None),
    ("<P ALIGN=center>\u6587\u5b57</P >", '<P ALIGN="center">\u6587\u5b57</P>', "\u6587\u5b57"),  # 文字
]

# (typed, what the value shows, what must not be anywhere on the record page)
HOSTILE = [
    ("<img src=x onerror=alert(1)>after", "after", ["onerror", "<img"]),
    ("<b onmouseover=alert(1)>x</b><script>alert(2)</script>", "<b>x</b>", ["onmouseover", "alert(2)"]),
    ("<a href=javascript:alert(3)>j</a>", "<a>j</a>", ["javascript:alert(3)"]),
    ('<p style="background:url(javascript:alert(4))">s</p>', "<p>s</p>", ["alert(4)"]),
    ("cell</td><td>next<tr><th>row", "cellnextrow", ["<td>next", "<th>row"]),
]

# (typed, error, its words): refused, nothing stored, the form kept as typed.
COMMENT_WORDS = "HTML\u306e\u30b3\u30e1\u30f3\u30c8\u304c\u6b63\u3057\u304f\u9589\u3058\u3066\u3044\u307e\u305b\u3093"
ATTRIBUTE_WORDS = "HTML\u306e\u5c5e\u6027\u306b\u8aa4\u308a\u304c\u3042\u308a\u307e\u3059"  # HTMLの属性に誤りがあります
INSTRUCTION_WORDS = "HTML\u306e\u51e6\u7406\u547d\u4ee4\u306b\u8aa4\u308a\u304c\u3042\u308a\u307e\u3059"
TAG_WORDS = "HTML\u306e\u30bf\u30b0\u306b\u8aa4\u308a\u304c\u3042\u308a\u307e\u3059"  # HTMLのタグに誤りがあります
DECLARATION_WORDS = "HTML\u306e\u5ba3\u8a00\u306b\u8aa4\u308a\u304c\u3042\u308a\u307e\u3059"  # HTMLの宣言に誤りがあります
UNREADABLE = [
    ("<p>kept notes</p><!-- never closed", 11108, COMMENT_WORDS),
    ("<a title='x>y</a>", 11105, ATTRIBUTE_WORDS),
    ("<?php echo 1 ?>notes", 11106, INSTRUCTION_WORDS),
    ("notes <b", 11104, TAG_WORDS),
    ("<p>notes</p><!x>", 11107, DECLARATION_WORDS),
]


def value_box(text, fid, rid):
    """The rich-text box of the field's value cell on a record page, or None."""
    found = re.search(r'id="record-value-%d-%d"[^>]*>\s*<div class="tv-richtext">(.*?)</div>\s*</td>' % (fid, rid),
                      text, re.S)
    return found.group(1) if found else None


def main():
    base = sys.argv[1]
    install(base, [("hanako", "hana-pw")])
    owner = Visitor(base)
    owner.login("hanako", "hana-pw")
    did = create_library(owner, "notes", [("title", "String")])
    rich = field_id(add_field(owner, did, {"Type": "Text", "Name": "memo", "Cols": "40", "Rows": "3", "RichEdit": "1"}))
    plain = field_id(add_field(owner, did, {"Type": "Text", "Name": "plain", "Cols": "40", "Rows": "3"}))

    def record_form(rid=None):
        if rid is None:
            return form_fields(owner.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
        opening = form_fields(owner.get("page=DBRecordEdit&DID=%d&RID=%d" % (did, rid))["text"], "tv_openform")
        return form_fields(owner.open(opening)["text"], "tv_recordform")

    def save(typed, rid=None, plain_text=""):
        """The form with typed in the rich field, marked as markup; the answer."""
        fields = [[k, v] for k, v in record_form(rid) if k != "EditMode%d" % rich]
        values = {str(rich): typed, str(plain): plain_text}
        return owner.post([[k, values.get(k, v)] for k, v in fields] + [["EditMode%d" % rich, "1"]])

    def record_page(rid):
        return owner.get("page=DBRecord&DID=%d&RID=%d" % (did, rid))["text"]

    def listed():
        return owner.get("page=DBView&DID=%d" % did)["text"]

    # Kept: the record page and the list show the markup; a plain Text field still shows its
    # markup as text.
    kept = {}
    for typed, shown, _ in READABLE + [(t, s, None) for t, s, _ in HOSTILE]:
        answer = save(typed, plain_text="<b>as text</b>")
        rid = number_in(answer["location"], "RID")
        if rid is None:
            expect(False, "%r was not saved: %s %r" % (typed, code_of(answer), answer["text"][-300:]))
            continue
        kept[typed] = rid
        page = record_page(rid)
        box = value_box(page, rich, rid)
        expect(box == shown, "%r: the record page shows %r, not %r" % (typed, box, shown))
        expect("&lt;b&gt;as text&lt;/b&gt;" in page, "%r: the plain field does not show its markup as text" % typed)
    for typed, _, absent in HOSTILE:
        page = record_page(kept.get(typed, 0))
        for word in absent:
            expect(word not in page, "%r: the record page holds %r" % (typed, word))
    listing = listed()
    for typed, shown, _ in READABLE + [(t, s, None) for t, s, _ in HOSTILE]:
        expect('<div class="tv-richtext">%s</div>' % shown in listing, "%r: the list does not show %r" % (typed, shown))
    for _, _, absent in HOSTILE:
        for word in absent:
            expect(word not in listing, "the list holds %r" % word)

    # The CSV export keeps the plain text of each value.
    rows = list(csv.reader(io.StringIO(download(owner, did, "the export").decode("cp932"))))
    column = 2  # the record number, title, memo, plain
    by_number = {row[0]: row for row in rows if len(row) == 4}
    for typed, _, text in READABLE:
        row = by_number.get(str(kept.get(typed)))
        got = row[column] if row else None
        if text is not None:
            expect(got == text, "%r: the export holds %r, not %r" % (typed, got, text))
        expect(got and "<" not in got, "%r: the export holds %r" % (typed, got))

    # Refused: the form again with the words beside the field and the text as typed; nothing
    # stored, neither a new record nor a change of an old one.
    before = listed()
    first = kept.get(READABLE[0][0], 0)
    for typed, code, words in UNREADABLE:
        for rid in (None, first):
            what = "%r (%s)" % (typed, "edit" if rid else "new")
            refused = save(typed, rid)
            check_page(refused, code, words, what)
            field_named(refused, rich, "memo", words, what)
            form = dict(form_fields(refused["text"], "tv_recordform"))
            expect(form.get(str(rich)) == typed, "%s: the form lost what was typed: %r" % (what, form.get(str(rich))))
            expect(form.get("EditMode%d" % rich) == "1", "%s: the form no longer marks the text as markup" % what)
            expect("RID=" not in refused["location"], "%s: a record was saved" % what)
    after = listed()
    expect(re.sub(r'name="SSID" value="[^"]*"', "", after) == re.sub(r'name="SSID" value="[^"]*"', "", before),
           "a refused form changed the list")
    expect(value_box(record_page(first), rich, first) == READABLE[0][1], "a refused edit changed the record")
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
