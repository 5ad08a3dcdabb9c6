"""The search results page and the record form's lookups over HTTP, from an empty program
directory: a free-text search finds exactly the records python3 selects (count, order, pages,
sorting); a lookup button fills the record form without saving it; the search-lookup window
lists the related library's records for the typed key and the record chosen there fills the
form; the relation links open the related records; a record named by number is not taken from
a library the user may not read.

    search_pages_http.py BASE_URL OWNER PASSWORD OTHER PASSWORD

BASE_URL is lighttpd's root on a fresh installation; OWNER makes both libraries through the
pages, OTHER may only read and add to the second. Prints "ok" and exits 0, or prints what
failed and exits 1.
"""
import html
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gate_table_http import close_to_others  # noqa: E402
from field_pages_http import (Visitor, add_record, code_of, create_library, expect, failures, field_rows,  # noqa: E402
                              form_fields, install, number_in)

FRUITS = ["apple", "pear", "plum"]
COLOURS = ["red", "blue"]


def rows_of(text):
    """(record number, [cell texts]) of each row of the results table, in page order."""
    table = re.search(r'<table class="tv-list" id="tv_records">(.*?)</table>', text, re.S)
    rows = []
    for row in re.findall(r"<tr>(.*?)</tr>", table.group(1) if table else "", re.S):
        number = re.search(r'<td class="tv-rnumber"><a [^>]*>(\d+)</a></td>', row)
        if number:
            cells = [html.unescape(re.sub(r"<[^>]*>", "", c)).strip() for c in re.findall(r"<td[^>]*>(.*?)</td>", row, re.S)]
            rows.append((int(number.group(1)), cells))
    return rows


def hits_of(text):
    found = re.search(r'<span id="tv_hits">(\d+)</span>', text)
    return int(found.group(1)) if found else None


def next_link(text):
    found = re.search(r'<a id="tv_next" href="[^"?]*\?([^"]*)">', text)
    return html.unescape(found.group(1)) if found else None


def all_pages(visitor, query):
    """The record numbers of every page, following the next links; and the first page's count."""
    first = visitor.get(query)
    text, numbers, seen = first["text"], [], 0
    while True:
        numbers += [n for n, _ in rows_of(text)]
        link = next_link(text)
        seen += 1
        if link is None or seen > 20:
            break
        text = visitor.get(link)["text"]
    return numbers, hits_of(first["text"]), first


def input_value(text, name):
    found = re.search(r'<input type=text name="%s"[^>]* value="([^"]*)"' % re.escape(name), text)
    return html.unescape(found.group(1)) if found else None


def add_relation(owner, did, related, label, keys, lookup, search):
    """The relation named label from library did to related through the key fields keys (here,
    there), with one lookup row (field here, source there), linked from the record page; a
    search lookup when search. Its number, 0 when it was refused."""
    answer = owner.post({"page": "DBRelationEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did,
                         "RDID": related, "Name": label, "FID": keys[0], "RFID": keys[1],
                         "SearchLookup": "1" if search else "", "ShowLinkRL": "1", "Count": "1", "lfid1": lookup[0],
                         "rlfid1": lookup[1]})
    number = number_in(answer["location"], "related")
    expect(number is not None, "relation %s not added: %r" % (label, code_of(answer)))
    return number or 0


def lint(answer, what):
    """The page must be one HTML document that xmllint reads without a message."""
    run = subprocess.run(["xmllint", "--html", "--noout", "-"], input=answer["text"].encode("cp932", "replace"),
                         capture_output=True)
    expect(run.returncode == 0 and not run.stderr, "%s: xmllint: %s" % (what, run.stderr.decode(errors="replace")[:300]))


def main():
    base, account, password, other_account, other_password = sys.argv[1:6]
    install(base, [(account, password), (other_account, other_password)])
    owner, other = Visitor(base), Visitor(base)
    owner.login(account, password)
    other.login(other_account, other_password)

    # The related library: 45 companies, code C001.., a name of two words (and markup that must
    # stay text), a sortable number.
    companies = create_library(owner, "companies", [("code", "String"), ("name", "String"), ("rank", "Number")])
    code, name, rank = [row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % companies)["text"])]
    shown = form_fields(owner.get("page=DBFieldEdit&DID=%d&FID=%d" % (companies, rank))["text"], "tv_fieldform")
    answer = owner.post([f for f in shown if f[0] != "Sort"] + [["Sort", "1"]])
    expect(number_in(answer["location"], "modified") == rank, "rank not made sortable: %r" % code_of(answer))
    made = {}
    for i in range(1, 46):
        values = {code: "C%03d" % i, name: "%s & <co> %s" % (FRUITS[0] if i % 2 else FRUITS[1 + i % 4 // 2], COLOURS[i % 3 % 2]), rank: (i * 37) % 50}
        rid, answer = add_record(owner, companies, values)
        if rid is None:
            print("company %d not added: %r" % (i, code_of(answer)))
            return 1
        made[rid] = values

    # A free text: exactly the records whose values hold it, in record order, twenty a page, and
    # sorted by rank both ways (equal ranks by record number).
    chosen = [rid for rid in sorted(made) if "apple" in made[rid][name]]
    numbers, hits, first = all_pages(owner, "page=DBSearchResult&DID=%d&Text=apple" % companies)
    expect(first["error"] == "" and hits == len(chosen), "text search count %r, python3 %d" % (hits, len(chosen)))
    expect(numbers == chosen, "text search rows %r, python3 %r" % (numbers, chosen))
    lint(first, "the results page")
    expect(len(rows_of(first["text"])) == 20, "the first page holds %d rows" % len(rows_of(first["text"])))
    expect("apple &amp; &lt;co&gt; " in first["text"] and "<co>" not in first["text"], "a value was not escaped")
    for reverse in (0, 1):
        numbers, hits, _ = all_pages(owner, "page=DBSearchResult&DID=%d&Text=apple&S=%d&R=%d" % (companies, rank, reverse))
        ranks = [made[rid][rank] for rid in numbers]
        expect(sorted(numbers) == chosen and ranks == sorted(ranks, reverse=bool(reverse)),
               "sorted by rank (reverse %d): %r" % (reverse, list(zip(numbers, ranks))))
    # A text of two words finds the records holding both; a text in Japanese and markup finds none
    # and comes back escaped in the search box.
    both = [rid for rid in sorted(made) if "plum" in made[rid][name] and "red" in made[rid][name]]
    numbers, hits, _ = all_pages(owner, "page=DBSearchResult&DID=%d&Text=red+plum" % companies)
    expect(numbers == both and hits == len(both) and both, "two words: %r (%r), python3 %r" % (numbers, hits, both))
    answer = owner.get("page=DBSearchResult&DID=%d&Text=%%82%%A0%%22%%3Cb%%3E" % companies)
    expect(hits_of(answer["text"]) == 0 and 'value="\u3042&quot;&lt;b&gt;"' in answer["text"],
           "a text without records: %r" % answer["text"][-1500:])
    # A Japanese word sent in the address as the box sends it: "取引先" in Shift_JIS holds bytes
    # that are never UTF-8 (88 F8), which the web server must pass on to the program.
    answer = owner.get("page=DBSearchResult&DID=%d&Text=%%8E%%E6%%88%%F8%%90%%E6" % companies)
    expect(answer["status"] == 200 and hits_of(answer["text"]) == 0 and 'value="\u53d6\u5f15\u5148"' in answer["text"],
           "a Japanese word: %r %r" % (answer["status"], answer["text"][-800:]))
    # A draft key that names no draft selects nothing, not every record.
    for key in ("../../x", "", "1" + "ab" * 9):
        answer = owner.get("page=DBSearchResult&DID=%d&DR=1&SSID=%s" % (companies, key))
        expect(answer["error"] == "" and rows_of(answer["text"]) == [], "draft key %r: %r" % (key, rows_of(answer["text"])))
    # The record list offers the search box.
    expect('id="tv_searchform"' in owner.get("page=DBView&DID=%d" % companies)["text"], "the record list has no search box")

    # The library with two relations to the companies: a plain lookup on "ccode" filling "cname",
    # and a search lookup on "scode" filling "sname".
    orders = create_library(owner, "orders", [("ccode", "String"), ("cname", "String"), ("scode", "String"),
                                              ("sname", "String")])
    ccode, cname, scode, sname = [row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % orders)["text"])]
    plain = add_relation(owner, orders, companies, "plain", (ccode, code), (cname, name), False)
    search = add_relation(owner, orders, companies, "search", (scode, code), (sname, name), True)

    # The form shows a submit button for the plain relation and the search button for the other.
    form_text = owner.get("page=DBRecordEdit&DID=%d" % orders)["text"]
    expect('&nbsp;<input type="submit" Name="RL%d" value="plain">' % plain in form_text, "no lookup button")
    expect('<input type="button" Name="SL%d" value="search(\u691c\u7d22)" onclick="javascript:openSearchLookup( %d, %d, %d, '
           "'value' );\">" % (search, companies, search, scode) in form_text, "no search lookup button")
    # Each key field says how its lookup fills the form: saving with a typed key fills nothing.
    hints = re.findall(r'Name="(RL|SL)(\d+)"[^>]*>(?:&nbsp;)?<span class="tv-lookuphint">([^<]*)</span>', form_text)
    expect(sorted(hints) == [("RL", str(plain), "\u30ad\u30fc\u3092\u5165\u529b\u3057\u3066\u30dc\u30bf\u30f3\u3092"
                                               "\u62bc\u3059\u3068\u5024\u304c\u5165\u308a\u307e\u3059\u3002"
                                               "\u30ad\u30fc\u3092\u5165\u529b\u3057\u3066\u4fdd\u5b58\u3059\u308b"
                                               "\u3060\u3051\u3067\u306f\u5165\u308a\u307e\u305b\u3093\u3002"),
                             ("SL", str(search), "\uff08\u691c\u7d22\uff09\u3067\u9078\u3093\u3060\u30ec\u30b3\u30fc"
                                                 "\u30c9\u304b\u3089\u5024\u304c\u5165\u308a\u307e\u3059\u3002"
                                                 "\u30ad\u30fc\u3092\u5165\u529b\u3057\u3066\u4fdd\u5b58\u3059\u308b"
                                                 "\u3060\u3051\u3067\u306f\u5165\u308a\u307e\u305b\u3093\u3002")],
           "the key fields do not say how their lookups fill the form: %r" % hints)

    # The plain lookup: the form comes back filled from the company whose code was typed, and
    # nothing is saved until the form is sent.
    c7 = [rid for rid in made if made[rid][code] == "C007"][0]
    fields = [[n, {str(ccode): "C007", str(sname): "typed"}.get(n, v)] for n, v in form_fields(form_text, "tv_recordform")]
    answer = owner.post(fields + [["RL%d" % plain, "plain"]])
    expect(answer["status"] == 200 and answer["location"] == "" and answer["error"] == "",
           "the lookup answered %r %r" % (answer["location"], code_of(answer)))
    expect(input_value(answer["text"], str(cname)) == made[c7][name] and input_value(answer["text"], str(ccode)) == "C007"
           and input_value(answer["text"], str(sname)) == "typed",
           "the lookup did not fill the form: %r" % form_fields(answer["text"], "tv_recordform"))
    expect(rows_of(owner.get("page=DBSearchResult&DID=%d&Text=C007" % orders)["text"]) == [], "the lookup saved a record")
    lint(answer, "the form filled by a lookup")
    saved = owner.post(form_fields(answer["text"], "tv_recordform"))
    order = number_in(saved["location"], "RID")
    expect(order is not None, "the filled form was not saved: %r" % code_of(saved))
    order = order or 0

    # The search lookup: the window lists the companies whose code holds the typed text, each with
    # its choose button, page after page; the form sent back with the chosen one comes back filled
    # from it.
    for typed in ("C0", "C01"):
        lookup = "page=DBSearchResult&DID=%d&LookupDID=%d&LookupRL=%d&LookupText=%s" % (companies, orders, search, typed)
        chosen = [rid for rid in sorted(made) if typed in made[rid][code]]
        numbers, hits, window = all_pages(owner, lookup)
        expect(window["error"] == "" and numbers == chosen and hits == len(chosen),
               "the lookup window for %s lists %r (%r), python3 %r" % (typed, numbers, hits, chosen))
    lint(window, "the lookup window")
    expect(all('onclick="tv_chooseLookup(%d, %d)"' % (search, rid) in window["text"] for rid in chosen),
           "the lookup window has no choose buttons")
    # It only chooses: the bulk actions the results page offers over its selection are not there.
    expect("tv_bulk" not in window["text"], "the lookup window offers bulk actions")
    pick = chosen[3]
    edit = owner.open({"page": "DBRecordEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": orders, "RID": order,
                       "Open": "1"})
    fields = form_fields(edit["text"], "tv_recordform")
    answer = owner.post(fields + [["RL%d" % search, "1"], ["LookupRID", pick]])
    expect(input_value(answer["text"], str(scode)) == made[pick][code] and input_value(answer["text"], str(sname)) == made[pick][name]
           and input_value(answer["text"], str(cname)) == made[c7][name],
           "the chosen record did not fill the form: %r" % form_fields(answer["text"], "tv_recordform"))
    saved = owner.post(form_fields(answer["text"], "tv_recordform"))
    expect(number_in(saved["location"], "RID") == order, "the looked-up record was not saved: %r" % code_of(saved))

    # The record page links to the related records: the plain relation to the company's record,
    # the search lookup to the results page with the companies of the same code.
    page = owner.get("page=DBRecord&DID=%d&RID=%d" % (orders, order))
    lint(page, "the record page with its links")
    page = page["text"]
    links = dict((int(rl), html.unescape(q)) for q, rl in re.findall(r'<a href="[^"?]*\?([^"]*rlid=(\d+))" target="_blank">', page))
    expect(set(links) == {plain, search}, "the record page links %r" % links)
    answer = owner.get(links.get(plain, "page=DBIndex"))
    expect(re.search(r'<td id="tv_rnumber">%d</td>' % c7, answer["text"]) and "<h1>companies</h1>" in answer["text"],
           "the plain relation's link shows %r" % answer["text"][-1500:])
    answer = owner.get(links.get(search, "page=DBIndex"))
    lint(answer, "the related records")
    expect(answer["error"] == "" and [n for n, _ in rows_of(answer["text"])] == [pick] and hits_of(answer["text"]) == 1,
           "the search relation's link shows %r (%r)" % (rows_of(answer["text"]), hits_of(answer["text"])))
    # A record without a key value has no related records.
    keyless, _ = add_record(owner, orders, {sname: "none"})
    page = owner.get("page=DBRecord&DID=%d&RID=%d" % (orders, keyless or 0))["text"]
    link = re.search(r'<a href="[^"?]*\?([^"]*rlid=%d)" target="_blank">' % search, page)
    answer = owner.get(html.unescape(link.group(1)) if link else "page=DBIndex")
    expect(rows_of(answer["text"]) == [] and hits_of(answer["text"]) == 0, "a keyless record's link shows %r" % rows_of(answer["text"]))

    # A user who may not read the companies gets nothing of them through the form of a library he
    # may write: neither by the typed key nor by a record named by its number.
    close_to_others(owner, companies)
    expect(code_of(other.get("page=DBSearchResult&DID=%d&Text=apple" % companies)) == "13722",
           "the companies are still open to the other user")
    fields = form_fields(other.get("page=DBRecordEdit&DID=%d" % orders)["text"], "tv_recordform")
    for what, extra in (("typed key", [[str(ccode), "C007"], ["RL%d" % plain, "plain"]]),
                        ("chosen record", [["RL%d" % search, "1"], ["LookupRID", c7]])):
        answer = other.post([f for f in fields if f[0] != str(ccode)] + extra)
        leaked = [v for v in (made[c7][name], "C007") if html.escape(v, False) in answer["text"] and
                  not (v == "C007" and what == "typed key")]
        expect(answer["error"] == "" and not leaked, "%s: the form shows %r (%r)" % (what, leaked, code_of(answer)))

    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
