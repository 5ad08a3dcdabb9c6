"""Portlets over HTTP, from an empty program directory: a manager makes a library that nobody
else may read, then a view portlet and a totaling portlet through the pages; a visitor without a
login opens them by the access strings the pages show and sees the records and the total, in
whatever case the key is typed; a wrong key shows nothing of the library; the portlet's own
rights keep out a guest they do not name (the page logs nobody in); forms with taken or empty
names change nothing; a copy is numbered; a deleted portlet's key opens nothing.

    portlet_pages_http.py BASE_URL

BASE_URL is lighttpd's root on a fresh installation. Prints "ok" and exits 0, or prints what
failed and exits 1.
"""
import html
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint  # noqa: E402
from field_pages_http import (Visitor, add_record, code_of, create_library, expect, failures, field_rows,  # noqa: E402
                              form_fields, install, number_in)
from gate_table_http import set_rights, user_ids  # noqa: E402

LIBRARY = "\u30dd\u30fc\u30c8\u30ec\u30c3\u30c8\u306e\u5e33\u7c3f"  # the library's name
TITLES = ["alpha-7781", "beta-7782", "<b>&gamma-7783"]


def portlet_form(owner, did, gpid, values):
    """The portlet form as the page shows it, with values chosen; the answer of its post."""
    shown = owner.get("page=DBPortletEdit&DID=%d%s" % (did, "&GPID=%d" % gpid if gpid else ""))["text"]
    fields = form_fields(shown, "pe_form")
    expect(fields, "the portlet page shows no form")
    chosen = dict(values)
    return owner.post([[name, chosen.pop(name, value)] for name, value in fields] + [[k, v] for k, v in chosen.items()])


def portlet_count(owner, did):
    return len(re.findall(r'<td class="gp-id">', owner.get("page=DBPortletList&DID=%d" % did)["text"]))


def access_string(owner, did, gpid):
    text = owner.get("page=DBPortletEdit&DID=%d&GPID=%d" % (did, gpid))["text"]
    lint(text, "the portlet's page")
    found = re.search(r'<code id="pe_accessstring">([^<]*)</code>', text)
    expect(found is not None, "portlet %d's page shows no access string" % gpid)
    return html.unescape(found.group(1)) if found else ""


def shows_library(text):
    return [t for t in [LIBRARY] + TITLES if html.escape(t, quote=False) in text or t in text]


def main():
    base = sys.argv[1]
    admin = install(base, [("hanako", "hana-pw"), ("jiro", "jiro-pw")])
    ids = user_ids(admin)
    owner, jiro, guest = Visitor(base), Visitor(base), Visitor(base)
    owner.login("hanako", "hana-pw")
    jiro.login("jiro", "jiro-pw")
    did = create_library(owner, LIBRARY, [("title", "String")])
    fid = field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])[0][0]
    for title in TITLES:
        rid, answer = add_record(owner, did, {fid: title})
        expect(rid is not None, "record %r not added: %r" % (title, code_of(answer)))
    totaling = owner.post({"page": "DBTotalingEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did,
                           "Type": "Count", "Name": "count", "SubFID1": fid, "SID": "s"})
    tid = number_in(totaling["location"], "saved")
    expect(tid is not None, "the totaling was not added: %r" % code_of(totaling))
    set_rights(owner, did, "All", [])

    # The library's pages lead its manager to the portlets; the others are refused them.
    for query in ("page=DBView&DID=%d" % did, "page=DBLibrarySettings&DID=%d" % did):
        expect("page=DBPortletList&amp;DID=%d" % did in owner.get(query)["text"], "%s has no link to the portlets" % query)
    for visitor, code in ((jiro, "13776"), (guest, "")):
        answer = visitor.get("page=DBPortletList&DID=%d" % did)
        expect(code_of(answer) == code and not shows_library(answer["text"]),
               "the portlet list answers another visitor %r" % code_of(answer))

    # A view portlet and a totaling portlet, made through the form.
    answer = portlet_form(owner, did, 0, {"Name": "board", "Type": "view", "Rows": "0", "SID": "0"})
    view = number_in(answer["location"], "GPID")
    expect(view is not None and "saved=1" in answer["location"], "the view portlet was not added: %r" % code_of(answer))
    answer = portlet_form(owner, did, 0, {"Name": "counts", "Type": "totaling", "TID": str(tid or 0)})
    total = number_in(answer["location"], "GPID")
    expect(total is not None, "the totaling portlet was not added: %r" % code_of(answer))
    if failures:
        return
    listed = owner.get("page=DBPortletList&DID=%d" % did)["text"]
    lint(listed, "the portlet list")
    expect(listed.count("\u8868\u793a\u3067\u304d\u307e\u3059") == 2, "the list does not show both portlets as showable")

    # Taken and empty names, and a post without the form's ticket, change nothing.
    before = portlet_count(owner, did)
    for values, code in (({"Name": "board"}, "13600"), ({"Name": " \u3000 "}, "10204")):
        answer = portlet_form(owner, did, 0, dict(values, Type="view"))
        expect(code_of(answer) == code, "the name %r: %r, not %s" % (values["Name"], code_of(answer), code))
    forged = owner.post({"page": "DBPortletEdit", "rw": "in", "DID": did, "Name": "forged", "Type": "view"})
    expect("GPID=" not in forged["location"], "a post without its ticket added a portlet")
    expect(portlet_count(owner, did) == before, "a refused form changed the portlets")
    answer = portlet_form(owner, did, view, {"Name": "board", "Rows": "1000"})
    expect("saved=1" in answer["location"], "renaming a portlet to its own name was refused: %r" % code_of(answer))

    # The groupware's visitor: no login, the key only.
    view_access, total_access = access_string(owner, did, view), access_string(owner, did, total)
    expect(re.fullmatch(r"page=PLMView&did=%d&key=[0-9a-z]{33}" % did, view_access) is not None,
           "the view portlet's access string: %r" % view_access)
    expect(re.fullmatch(r"page=PLMTotalingView&did=%d&key=[0-9a-z]{33}" % did, total_access) is not None,
           "the totaling portlet's access string: %r" % total_access)
    key = view_access.rsplit("=", 1)[1]
    for query in (view_access, view_access.replace(key, key.upper())):
        answer = guest.get(query)
        expect(answer["status"] == 200 and not code_of(answer), "%s: refused %r" % (query, code_of(answer)))
        lint(answer["text"], "the view portlet")
        for title in TITLES:
            expect(html.escape(title, quote=False) in answer["text"], "the view portlet does not show %r" % title)
        expect("<b>&gamma" not in answer["text"], "the view portlet writes a title unescaped")
    answer = guest.get(total_access)
    lint(answer["text"], "the totaling portlet")
    expect(re.search(r'id="tv_total">3<', answer["text"]) is not None, "the totaling portlet does not count 3 records")
    # The library's own pages stay closed to the same visitor.
    expect(not shows_library(guest.get("page=DBView&DID=%d" % did)["text"]), "the library opens to a guest")

    # A wrong key, a key of the wrong library, no key: nothing of the library.
    for query in (view_access[:-1] + ("0" if key[-1] != "0" else "1"), "page=PLMView&did=%d&key=" % did,
                  "page=PLMTotalingView&did=%d" % did, view_access.replace("did=%d" % did, "did=%d" % (did + 999))):
        answer = guest.get(query)
        expect(code_of(answer) in ("501",) and not shows_library(answer["text"]),
               "%s answered %r and shows %r" % (query, code_of(answer), shows_library(answer["text"])))

    # The preview the manager opens from the portlet's page.
    text = owner.get("page=DBPortletEdit&DID=%d&GPID=%d" % (did, view))["text"]
    preview = re.search(r'<a id="pe_preview" target="_blank" href="([^"]*)"', text)
    expect(preview is not None, "the portlet's page offers no preview")
    if preview:
        address = html.unescape(preview.group(1))
        expect(address.endswith("?" + view_access + "&preview=1"), "the preview address: %r" % address)
        answer = owner.get(address.split("?", 1)[1])
        expect('id="gp_preview"' in answer["text"] and TITLES[0] in answer["text"], "the preview shows %r" % code_of(answer))

    # Copies are numbered; the portlet's rights keep out whom they do not name.
    for n in (1, 2):
        source = view if n == 1 else copy
        answer = owner.post({"page": "DBPortletEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "GPID": source,
                             "op": "copy"})
        copy = number_in(answer["location"], "GPID")
        expect(copy is not None and "copied=1" in answer["location"], "copy %d not made: %r" % (n, code_of(answer)))
        expect("board - %d" % n in owner.get("page=DBPortletList&DID=%d" % did)["text"], "copy %d is not named" % n)
    answer = owner.post({"page": "DBPortletEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "GPID": view,
                         "op": "rights", str(ids["jiro"]): "15"})
    expect("rightsSaved=1" in answer["location"], "the portlet's rights were not saved: %r" % code_of(answer))
    denied = guest.get(view_access)["text"]
    expect('id="gp_denied"' in denied and not [t for t in TITLES if t in denied], "the portlet's rights let a guest in")
    answer = owner.post({"page": "DBPortletEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "GPID": view,
                         "op": "rights", "Guest": "15"})
    expect("rightsSaved=1" in answer["location"], "the portlet's rights were not saved: %r" % code_of(answer))
    expect(TITLES[1] in guest.get(view_access)["text"], "the portlet's rights keep out the guest they name")

    # A deleted portlet's key opens nothing.
    answer = owner.post({"page": "DBPortletEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did, "GPID": total,
                         "op": "delete"})
    expect("deleted=1" in answer["location"], "the portlet was not deleted: %r" % code_of(answer))
    answer = guest.get(total_access)
    expect(code_of(answer) == "501" and "tv_total" not in answer["text"], "a deleted portlet's key: %r" % code_of(answer))


if __name__ == "__main__":
    main()
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("ok")
