"""The form view pages over HTTP, from an empty program directory: a manager makes a form view of
two fields side by side, a divider whose memo carries a script and an event attribute, a format
and a condition format, through the list, edit and format pages; the record page and the record
form follow its layout and style, the condition's class marks exactly the records that meet it;
the form view becomes a list view; refusals show their words and change nothing; a reader is
refused a form view he may not use, and any layout once he may use none.

    form_view_pages_http.py BASE_URL

BASE_URL is lighttpd's root (the program answers at BASE_URL/db) on an empty program directory.
Prints "ok" and, on the next line, "converted LIBRARY VIEW FIELDS CONDITION_FIELD" (the list view
made from the form view, its fields in form order) for the caller to read in the store, and exits
0; or prints what failed and exits 1.
"""
import html
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint  # noqa: E402
from field_pages_http import (Visitor, add_record, code_of, create_library, expect, failures, form_fields,  # noqa: E402
                              install, number_in)
from gate_table_http import give_entry, set_rights, user_ids  # noqa: E402

NAME, COUNT, NOTE = "\u540d\u524d", "\u6570\u91cf", "\u30e1\u30e2"
FORM_VIEW = "\u5165\u529b<\u7528>"       # markup if written as stored
MEMO = '<p onclick="alert(1)">\u6ce8\u610f<b>\u3059\u308b</b><script>alert(2)</script></p>'
# The words of part.errorwords.html that each refusal must show.
WORDS = {"10204": "\u5165\u529b\u304c\u5fc5\u8981\u306a\u9805\u76ee\u304c\u7a7a\u6b04\u3067\u3059",
         "13850": "\u540c\u3058\u540d\u524d\u306e\u30d5\u30a9\u30fc\u30e0\u304c\u3059\u3067\u306b\u3042\u308a\u307e\u3059",
         "13852": "\u3053\u306e\u30d5\u30a9\u30fc\u30e0\u3092\u4f7f\u3046\u6a29\u9650\u304c\u3042\u308a\u307e\u305b\u3093",
         "13853": "\u4f7f\u3048\u308b\u30d5\u30a9\u30fc\u30e0\u304c\u3042\u308a\u307e\u305b\u3093",
         "501": "\u6307\u5b9a\u3055\u308c\u305f\u30c7\u30fc\u30bf\u304c\u898b\u3064\u304b\u308a\u307e\u305b\u3093"}


def shown(visitor, query, what):
    """The page's text, linted; a refusal is a failure."""
    answer = visitor.get(query)
    expect(answer["status"] == 200 and not code_of(answer), "%s answered %r" % (what, code_of(answer)))
    return lint(answer["text"], what) if answer["text"] else ""


def refused(answer, code, what):
    message = re.search(r'<p class="tv-error" id="tv_message">(.*?)</p>', answer["text"], re.S)
    expect(code_of(answer) == code, "%s: answered %r, not %s" % (what, code_of(answer), code))
    expect(message is not None and WORDS[code] in html.unescape(message.group(1)),
           "%s: the error page does not say %r: %r" % (what, WORDS[code], message and message.group(1)))
    lint(answer["text"], what)


def posted(visitor, fields, what):
    """A form as shown, sent; the Location it was answered with."""
    answer = visitor.post(fields)
    expect(answer["location"] != "" and not code_of(answer), "%s refused: %r" % (what, code_of(answer) or answer["text"][:300]))
    return answer["location"]


def with_values(fields, values, boxes=()):
    """The form's fields with values typed in (the last control of a name takes it) and the check
    boxes named in boxes ticked."""
    fields = [list(f) for f in fields]
    for name, value in values.items():
        for f in reversed(fields):
            if f[0] == name:
                f[1] = value
                break
    return fields + [[box, "1"] for box in boxes]


def whole_form(text, form_id):
    """The form's controls as a browser sends them, with the checked boxes that stand outside it
    and name it in their form attribute."""
    outside = re.findall(r'<input type="checkbox" form="%s" name="([^"]*)" value="([^"]*)"[^>]* checked>' % form_id, text)
    return form_fields(text, form_id) + [list(box) for box in outside]


def rows_of(text, table):
    """The rows of a table as lists of (tag, id or class) of their cells."""
    found = re.search(r'<table[^>]*id="%s">(.*?)</table>' % table, text, re.S)
    rows = []
    for row in re.findall(r"<tr>(.*?)</tr>", found.group(1) if found else "", re.S):
        rows.append(re.findall(r'<(th|td) (?:class="[^"]*" )?id="([^"]*)"', row))
    return rows


def main():
    base = sys.argv[1]
    admin = install(base, [("hanako", "hana-pw"), ("jiro", "jiro-pw")])
    owner, reader = Visitor(base), Visitor(base)
    owner.login("hanako", "hana-pw")
    reader.login("jiro", "jiro-pw")
    did = create_library(owner, "forms", [(NAME, "String"), (COUNT, "Number"), (NOTE, "Text")])
    ids_of_users = user_ids(admin)
    jiro = ids_of_users.get("jiro")
    give_entry(owner, did, jiro)
    set_rights(owner, did, jiro, ["Read"])
    plain = form_fields(owner.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
    ids = [int(n) for n, _ in plain if n.isdigit()]
    expect(len(ids) == 3, "the record form has fields %r" % ids)
    name, count, note = (ids + [0, 0, 0])[:3]
    many, few = [add_record(owner, did, {name: n, count: c, note: "a\nb"}, plain)[0] for n, c in (("A", 12), ("B", 3))]
    expect(many and few, "records not added")

    design = shown(owner, "page=DBView&DID=%d" % did, "the library's list")
    expect('id="tv_formviews" href="db?page=DBFormViewList&amp;DID=%d"' % did in design, "the list page does not link the form views")
    listing = "page=DBFormViewList&DID=%d" % did
    text = shown(owner, listing, "the form view list")
    refused(owner.post(with_values(form_fields(text, "fl_addform"), {"Name": " \u3000"})), "10204", "an empty name")
    location = posted(owner, with_values(form_fields(text, "fl_addform"), {"Name": FORM_VIEW}), "adding a form view")
    fvid = number_in(location, "FVID") or 0
    refused(owner.post(with_values(form_fields(text, "fl_addform"), {"Name": FORM_VIEW})), "13850", "a taken name")
    forged = owner.post([f for f in with_values(form_fields(text, "fl_addform"), {"Name": "forged"}) if f[0] != "CSRFTicket"])
    expect("FVID=" not in forged["location"], "a form view was added without the form key")
    listed = re.findall(r'<a id="fl_edit(\d+)"[^>]*>([^<]*)</a>', shown(owner, listing, "the form view list"))
    expect([(int(i), html.unescape(n)) for i, n in listed] == [(fvid, FORM_VIEW)], "the list after refusals: %r" % listed)

    # The entries: the three fields and a divider, the divider moved above the note, the count
    # beside the name.
    edit = "page=DBFormViewEdit&DID=%d&FVID=%d" % (did, fvid)
    for fid in (name, count, note):
        posted(owner, with_values(form_fields(shown(owner, edit, "the editor"), "fe_addform"), {"AID": str(fid)}), "adding a field")
    posted(owner, form_fields(shown(owner, edit, "the editor"), "fe_dividerform"), "adding a divider")
    text = shown(owner, edit, "the editor")
    entries = [int(e) for e in re.findall(r'<tr class="fe-(?:field|divider)" id="fe_entry(\d+)">', text)]
    divider = entries[-1] if len(entries) == 4 else 0
    expect(entries[:3] == [name, count, note] and divider not in (name, count, note), "the entries %r" % entries)
    up = re.search(r'<input type="submit" form="([^"]+)" id="fe_up%d"' % divider, text)
    posted(owner, form_fields(text, up.group(1) if up else ""), "moving the divider up")
    text = shown(owner, edit, "the editor")
    expect(whole_form(text, "fe_layoutform") == form_fields(text, "fe_layoutform"), "a box is ticked before any is")
    posted(owner, form_fields(text, "fe_layoutform") + [["Appose", str(count)]], "the count beside the name")
    text = shown(owner, edit, "the editor")
    entries = [int(e) for e in re.findall(r'<tr class="fe-(?:field|divider)" id="fe_entry(\d+)">', text)]
    expect(entries == [name, count, divider, note], "the entries after the move %r" % entries)
    expect(re.findall(r'id="fe_appose(\d+)" checked', text) == [str(count)], "the side-by-side fields")
    posted(owner, with_values(form_fields(text, "fe_divider%d" % divider), {"DividerType": "1", "MemoHtml": MEMO}), "the memo")
    stored = re.search(r'<textarea name="MemoHtml" id="fe_memo%d"[^>]*>(.*?)</textarea>' % divider,
                       shown(owner, edit, "the editor"), re.S)
    stored = html.unescape(stored.group(1)) if stored else ""
    expect("\u6ce8\u610f<b>\u3059\u308b</b>" in stored and "script" not in stored and "onclick" not in stored,
           "the memo was stored as %r" % stored)

    # The layout switch and a record-information line switched off; the side-by-side field and
    # the entries stay as they were.
    posted(owner, whole_form(text, "fe_layoutform") + [["Layout", "1"]], "the layout switch")
    text = shown(owner, edit, "the editor")
    posted(owner, form_fields(text, "fe_infoform") + [["RItem", "MTime"]], "hiding the modification time")
    text = shown(owner, edit, "the editor")
    expect('id="fe_layout" checked' in text and 'id="fe_showMTime"' in text and 'id="fe_hideCTime"' in text and
           re.findall(r'id="fe_appose(\d+)" checked', text) == [str(count)] and
           [int(e) for e in re.findall(r'<tr class="fe-(?:field|divider)" id="fe_entry(\d+)">', text)] == [name, count, divider, note],
           "the switches changed more than themselves")

    # The count's look and a condition: 10 or more in red.
    fmt = "page=DBFormViewFormat&DID=%d&FVID=%d&FIDS=%d" % (did, fvid, count)
    text = shown(owner, fmt, "the format page")
    expect('id="ff_thumbnail"' not in text and 'id="ff_datetime"' not in text and 'id="ff_wrap"' not in text and
           'id="ff_bold"' in text, "a Number item is offered controls it does not take")
    text = shown(owner, "page=DBFormViewFormat&DID=%d&FVID=%d&FIDS=CTime" % (did, fvid), "the creation time's format")
    expect('id="ff_datetime"' in text and 'id="ff_wrap"' not in text and 'id="ff_commentsize"' not in text,
           "the creation time is offered the wrong controls")
    text = shown(owner, fmt, "the format page")
    posted(owner, with_values(form_fields(text, "ff_formatform"), {"BgColor": "#ffeecc"}, ["Bold"]), "the count's format")
    posted(owner, with_values(form_fields(shown(owner, fmt, "the format page"), "ff_addcond"),
                              {"Name": "\u591a\u3044", "Expr": "GE", "Value": "10", "Color": "red"}), "the condition")
    text = shown(owner, fmt, "the format page")
    conditions = re.findall(r'<tr class="ff-condition" id="ff_cond(\d+)">', text)
    cid = int(conditions[0]) if len(conditions) == 1 else 0
    expect(cid and 'id="ff_bold" checked' in text and 'value="#ffeecc"' in text, "the format page shows %r" % conditions)

    # A condition on the creator's line: the value typed is what it compares with.
    creator = "page=DBFormViewFormat&DID=%d&FVID=%d&FIDS=Creator" % (did, fvid)
    posted(owner, with_values(form_fields(shown(owner, creator, "the creator's format"), "ff_addcond"),
                              {"Name": "\u81ea\u5206", "Expr": "EQ", "Value": "hanako", "BgColor": "#ccffcc"}), "the creator's condition")
    mine = re.findall(r'<tr class="ff-condition" id="ff_cond(\d+)">', shown(owner, creator, "the creator's format"))
    creator_class = "record-value-creator-%s" % (mine[0] if mine else "?")

    # The record page and the record form follow the layout.
    record = "page=DBRecord&DID=%d&RID=%%d&FVID=%d" % (did, fvid)
    page = shown(owner, record % many, "the record page")
    rows = rows_of(page, "tv_record")
    expect([("th", "fieldname-%d" % name), ("td", "record-value-%d-%d" % (name, many)),
            ("th", "fieldname-%d" % count), ("td", "record-value-%d-%d" % (count, many))] in rows,
           "the name and the count are not in one row: %r" % rows)
    expect(re.search(r'\.record-value-%d\{[^}]*background-color:#ffeecc;[^}]*font-weight:bold;' % count, page) and
           re.search(r'\.record-value-%d-%d\{[^}]*color:red;' % (count, cid), page), "the style sheet lacks the formats")
    expect('id="rec_MTime"' not in page and 'id="rec_CTime"' in page, "the record-information lines shown are not the switched ones")
    expect(re.search(r'#fieldname-%d\{[^}]*white-space:nowrap;' % name, page), "the layout switch does not keep field names on one line")
    memo = re.search(r'<td class="rec-divider" id="rec_divider%d"[^>]*>(.*?)</td>' % divider, page, re.S)
    memo = memo.group(1) if memo else ""
    expect("\u6ce8\u610f<b>\u3059\u308b</b>" in memo and "<script" not in page.split("</head>")[1] and "onclick" not in memo,
           "the memo is shown as %r" % memo)
    for rid, wanted in ((many, "record-value-%d-%d" % (count, cid)), (few, "record-value-%d" % count)):
        cell = re.search(r'<td class="([^"]*)" id="record-value-%d-%d"' % (count, rid), shown(owner, record % rid, "a record"))
        expect(cell and cell.group(1) == wanted, "record %s's count is classed %r, not %r" % (rid, cell and cell.group(1), wanted))
    cell = re.search(r'<td class="([^"]*)" id="rec_Creator"', page)
    expect(cell and cell.group(1) == creator_class, "the creator's line is classed %r, not %r" % (cell and cell.group(1), creator_class))
    printed = shown(owner, (record % many) + "&print=1", "the print version")
    expect(re.search(r'\.record-value-%d\{font-size:10pt;' % count, printed) and 'id="tv_delete"' not in printed,
           "the print version is not in the print style")
    opened = owner.open(form_fields(page, "tv_openform"))
    for what, text in (("the edit form", opened["text"]), ("the add form", shown(owner, "page=DBRecordEdit&DID=%d&FVID=%d" % (did, fvid), "the add form"))):
        lint(text, what)
        rows = [[c for c in row] for row in rows_of(text, "rec_formtable")]
        expect([("th", "fieldname-%d" % name), ("th", "fieldname-%d" % count)] in rows, "%s: not in one row: %r" % (what, rows))
        expect(('name="FVID2" value="%d"' % fvid) in text, "%s: the editor is not told the form view" % what)
    saved = posted(owner, with_values(form_fields(opened["text"], "tv_recordform"), {str(count): "2"}), "saving through the form view")
    expect("FVID=%d" % fvid in saved, "saving left the form view: %r" % saved)
    cell = re.search(r'<td class="([^"]*)" id="record-value-%d-%d"' % (count, many), shown(owner, record % many, "a record"))
    expect(cell and cell.group(1) == "record-value-%d" % count, "a changed count keeps the condition's class")

    # Refusals change nothing: an unknown form view anywhere, the item of an unknown form view.
    before = [shown(owner, q, "before") for q in (listing, edit, fmt)]
    refused(owner.get((record % many).replace("FVID=%d" % fvid, "FVID=9999")), "501", "the record page of an unknown form view")
    for page_name, values in (("DBFormViewEdit", {"op": "modify", "AID": name}), ("DBFormViewEdit", {"op": "divider", "FID": divider}),
                              ("DBFormViewFormat", {"op": "addcond", "FIDS": count, "FID": count, "Name": "x", "Expr": "GE", "Value": "1"}),
                              ("DBFormViewFormat", {"op": "format", "FIDS": count})):
        form = dict({"page": page_name, "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "FVID": 9999}, **values)
        refused(owner.post(form), "501", "%s %s of an unknown form view" % (page_name, values["op"]))
    expect([shown(owner, q, "after") for q in (listing, edit, fmt)] == before, "the refusals changed a form view")

    # Copied, deleted, turned into a list view.
    posted(owner, [["page", "DBFormViewList"], ["CSRFTicket", owner.ticket()], ["rw", "in"], ["DID", did], ["FVID", fvid],
                   ["op", "copy"]], "copying")
    copies = [int(i) for i in re.findall(r'<a id="fl_edit(\d+)"', shown(owner, listing, "the list")) if int(i) != fvid]
    expect(len(copies) == 1, "the copy is not listed: %r" % copies)
    posted(owner, [["page", "DBFormViewList"], ["CSRFTicket", owner.ticket()], ["rw", "in"], ["DID", did], ["FVID", copies[0] if copies else 0],
                   ["op", "delete"]], "deleting")
    expect(re.findall(r'<a id="fl_edit(\d+)"', shown(owner, listing, "the list")) == [str(fvid)], "the copy was not deleted")
    convert = [["page", "DBFormViewList"], ["CSRFTicket", owner.ticket()], ["rw", "in"], ["DID", did], ["FVID", fvid], ["op", "toview"]]
    refused(owner.post(convert + [["Name", ""]]), "10204", "a view without a name")
    vid = number_in(posted(owner, convert + [["Name", "\u4e00\u89a7"]], "turning it into a view"), "converted")

    # Rights: the reader may not use the form view; once he may not use every field either, no
    # layout is left to him.
    rights = "page=DBFormViewList&DID=%d&rights=%d" % (did, fvid)
    posted(owner, [f for f in form_fields(shown(owner, rights, "the rights"), "fl_rightsform") if f[0] != "All"] + [[str(ids_of_users["hanako"]), "15"]],
           "the form view's rights")
    refused(reader.get(record % many), "13852", "a form view the reader may not use")
    expect(not code_of(reader.get("page=DBRecord&DID=%d&RID=%d" % (did, many))), "the reader lost every field's layout")
    everything = "page=DBFormViewList&DID=%d&rights=all" % did
    posted(owner, [f for f in form_fields(shown(owner, everything, "the rights of every field"), "fl_rightsform") if f[0] != "All"],
           "the rights of every field")
    refused(reader.get("page=DBRecord&DID=%d&RID=%d" % (did, many)), "13853", "no layout left")
    expect(not code_of(owner.get("page=DBRecord&DID=%d&RID=%d" % (did, many))), "the manager lost the record page")

    if failures:
        print("\n".join(failures))
        return 1
    print("ok\nconverted %d %d %d,%d,%d %d" % (did, vid or 0, name, count, note, count))
    return 0


if __name__ == "__main__":
    sys.exit(main())
