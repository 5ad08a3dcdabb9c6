"""The order of a library's fields over HTTP, from an empty program directory: a library of two
Number fields and two Calc fields (a product and a sum that reads it) made and filled through the
pages; an order that puts a Calc field before a field it reads is refused with 13870 naming both
fields, and leaves the order and every value as they were; accepted orders, moved up and down
on the order page, keep every computed value equal to what python3 computes.

    field_order_http.py BASE_URL OWNER PASSWORD

BASE_URL is lighttpd's root (the program answers at BASE_URL/db) on an empty program directory.
Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import html
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint, listed  # noqa: E402
from field_pages_http import (Visitor, add_field, add_record, code_of, create_library, expect, failures,  # noqa: E402
                              form_fields, install, number_in)

# The operand's name is markup if written as stored.
PRICE, COUNT, PRODUCT, TOTAL = "\u5358\u4fa1", "\u6570\u91cf<b>&", "\u5c0f\u8a08", "\u5408\u8a08"
VALUES = [(120, 3), (45, 10), (7, 0), (999, 2)]


def order_shown(visitor, did):
    """[(field id, name)] of the order page, top first, and the page's text."""
    text = visitor.get("page=DBFieldOrder&DID=%d" % did)["text"]
    rows = re.findall(r'<td class="tv-fid">(\d+)</td><td class="tv-fieldname">(.*?)</td>', text)
    return [(int(fid), html.unescape(name)) for fid, name in rows], text


def move_form(visitor, did, fid, direction):
    """The fields of the form that the field's "up" or "down" button sends, as shown."""
    text = visitor.get("page=DBFieldOrder&DID=%d" % did)["text"]
    found = re.search(r'<input type="submit" form="([^"]+)" id="tv_%s%d"' % (direction, fid), text)
    expect(found is not None, "field %d has no %s button" % (fid, direction))
    return form_fields(text, found.group(1)) if found else []


def computed(visitor, did):
    """{record number: {field id: value}} of the list pages, by their column heads."""
    heads = [int(fid) for fid in re.findall(r'<th class="tv-field" id="tv_head(\d+)"',
                                            visitor.get("page=DBView&DID=%d" % did)["text"])]
    return {rid: dict(zip(heads, cells)) for rid, cells in listed(visitor, did).items()}


def main():
    base, account, password = sys.argv[1:4]
    install(base, [(account, password)])
    owner, guest = Visitor(base), Visitor(base)
    owner.login(account, password)

    did = create_library(owner, "order", [(PRICE, "Number"), (COUNT, "Number")])
    fields, text = order_shown(owner, did)
    expect([name for _, name in fields] == [PRICE, COUNT], "the new library's order: %r" % fields)
    ids = {name: fid for fid, name in fields}
    for settings in ({"Type": "Calc", "Name": PRODUCT, "CalcType": "Operation", "Operand1": ids.get(PRICE),
                      "Operator": "Multi", "Operand2": ids.get(COUNT), "Decimal": "0"},
                     {"Type": "Calc", "Name": TOTAL, "CalcType": "Sum", "OFID": [ids.get(PRICE), "@"], "Decimal": "0"}):
        settings = {k: ([ids[PRODUCT] if x == "@" else x for x in v] if isinstance(v, list) else v) for k, v in settings.items()}
        answer = add_field(owner, did, settings)
        ids[settings["Name"]] = number_in(answer["location"], "added")
        expect(ids[settings["Name"]] is not None, "%s not added: %r" % (settings["Name"], code_of(answer) or answer["text"][:300]))
    shown = form_fields(owner.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
    for price, count in VALUES:
        rid, answer = add_record(owner, did, {ids[PRICE]: price, ids[COUNT]: count}, shown)
        expect(rid is not None, "record %r not added: %r" % ((price, count), code_of(answer)))

    def state():
        order, _ = order_shown(owner, did)
        return order, computed(owner, did)

    def values_right(what):
        """Every record shows its numbers and python3's product and sum of them."""
        rows = computed(owner, did)
        got = sorted((row.get(ids[PRICE]), row.get(ids[COUNT]), row.get(ids[PRODUCT]), row.get(ids[TOTAL]))
                     for row in rows.values())
        want = sorted((str(p), str(c), str(p * c), str(p + p * c)) for p, c in VALUES)
        expect(got == want, "%s: the values %r, not %r" % (what, got, want))

    values_right("as added")
    listing = owner.get("page=DBFieldList&DID=%d" % did)["text"]
    expect('id="tv_fieldorder" href="db?page=DBFieldOrder&amp;DID=%d"' % did in listing,
           "the field list does not link the order page")
    fields, text = order_shown(owner, did)
    lint(text, "the order page")
    expect([fid for fid, _ in fields] == [ids[PRICE], ids[COUNT], ids[PRODUCT], ids[TOTAL]], "the order shown: %r" % fields)
    expect('id="tv_up%d"' % ids[PRICE] not in text and 'id="tv_down%d"' % ids[TOTAL] not in text and
           'id="tv_up%d"' % ids[TOTAL] in text and 'id="tv_down%d"' % ids[PRICE] in text,
           "the first field moves up or the last down")

    # Refused: the product moved above the count it multiplies (its "up" form, as shown), the sum
    # put first by a posted order, and the product moved to the end by a partial one.
    before = state()
    refused = [
        ("the product up", move_form(owner, did, ids[PRODUCT], "up"), PRODUCT, COUNT),
        ("the sum first", {"page": "DBFieldOrder", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did,
                           "FID": [ids[TOTAL], ids[PRICE], ids[COUNT], ids[PRODUCT]]}, TOTAL, PRICE),
        ("the product last", {"page": "DBFieldOrder", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did,
                              "FID": [ids[PRODUCT]]}, TOTAL, PRODUCT),
    ]
    for what, form, calc, operand in refused:
        answer = owner.post(form)
        message = re.search(r'<p class="tv-error" id="tv_message">(.*?)</p>', answer["text"], re.S)
        words = html.unescape(message.group(1)) if message else ""
        expect(answer["location"] == "" and code_of(answer) == "13870", "%s: answered %r" % (what, code_of(answer)))
        expect("\u300c%s\u300d" % calc in words and "\u300c%s\u300d" % operand in words,
               "%s: the error page does not name %r and %r: %r" % (what, calc, operand, words))
        expect(COUNT not in answer["text"], "%s: a field's name is written unescaped" % what)
        lint(answer["text"], "the refused order's error page")
        expect(state() == before, "%s: the refusal changed the library" % what)

    # Accepted: the count moved up above the price and down again; each time the values are
    # as python3 computes them.
    for what, fid, direction, order in (("the count up", ids[COUNT], "up", [COUNT, PRICE, PRODUCT, TOTAL]),
                                        ("the count down", ids[COUNT], "down", [PRICE, COUNT, PRODUCT, TOTAL])):
        answer = owner.post(move_form(owner, did, fid, direction))
        expect("page=DBFieldOrder&DID=%d&ordered=1" % did in answer["location"],
               "%s: refused %r" % (what, code_of(answer) or answer["text"][:300]))
        fields, _ = order_shown(owner, did)
        expect([name for _, name in fields] == order, "%s: the order %r" % (what, fields))
        values_right(what)

    # A posted order that keeps every operand before its field: the count first, the product
    # before the price's neighbour, the sum last.
    answer = owner.post({"page": "DBFieldOrder", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did,
                         "FID": [ids[COUNT], ids[PRICE], ids[PRODUCT], ids[TOTAL]]})
    expect("ordered=1" in answer["location"], "a posted order was refused: %r" % code_of(answer))
    expect([fid for fid, _ in order_shown(owner, did)[0]] == [ids[COUNT], ids[PRICE], ids[PRODUCT], ids[TOTAL]],
           "the posted order was not taken")
    values_right("the posted order")

    # Without the ticket, or as a guest, nothing moves.
    before = state()
    for who, visitor, fields in (("no ticket", owner, {}), ("guest", guest, {"CSRFTicket": guest.ticket()})):
        answer = visitor.post(dict({"page": "DBFieldOrder", "rw": "in", "DID": did, "FID": [ids[PRICE]]}, **fields))
        expect("ordered=1" not in answer["location"], "%s: the order was taken" % who)
    expect(state() == before, "refused posts changed the order")

    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
