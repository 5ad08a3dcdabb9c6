"""The query stage of the browser road: stored queries, totalings, bulk changes, the record
form's lookups, relation links and the search across libraries, as a user new to the
installation would use them.

    walk_queries(road, owner, other)

owner and other are (account, password) of two users the administrator added; the browser holds
owner's login. Over HTTP, as owner, the stage makes the libraries and 300 records through the
pages (the browser would only be slower): a library of partners (a code and a name) and one of
orders with fields Number, Date, Time, TimeSpan, Select, User and Relation and the key fields of
two relations to the partners, a plain lookup and a search lookup. In the browser, then: a
two-group query with a relative date, a time and a span saved on its form, reopened unchanged,
edited, and its list equal to python3's selection; other denied the query through its rights
and refused with 13741; a two-level totaling with a cross table and bars equal to sqlite3's
cell by cell; a lookup button and a search-lookup window filling the record form; a relation
link opening the related records; the search across libraries finding records of both; a
replacement and a deletion over a saved search made by the query form's one-off search, which
change exactly the records python3 selects.

Run alone (tests/e2e/ui_queries_browser_slow_test.cc):

    ui_road_queries.py BASE_URL OUT_DIR ACCOUNT PASSWORD OTHER_ACCOUNT OTHER_PASSWORD

on an empty program directory: the first visit and both users are set up over HTTP, ACCOUNT
logs in through the login form and the stage is walked; prints "ok: N steps" and exits 0, or
prints what failed and exits 1.
"""
import base64
import datetime
import html
import json
import os
import random
import re
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import field_pages_http as over_http  # noqa: E402
from search_lookup_browser import Window, targets  # noqa: E402
from totaling_pages_http import cross, expected_pages, groups  # noqa: E402
from ui_road_fields import act, fill, query_number, send_field_form  # noqa: E402
from ui_road_records import as_other, listed  # noqa: E402

# Names in the escapes of their Japanese: the libraries "取引先" (partners) and "受注" (orders),
# the fields "数量" (quantity), "受注日" (order day), "時刻" (time), "所要" (time taken), "区分"
# (kind) with its choices "甲", "乙", "丙", "担当" (in charge), "社名参照" (partner's name by
# relation), "コード" (code), "社名" (name), "得意先コード"/"得意先名" (customer code and name,
# the plain lookup) and "仕入先コード"/"仕入先名" (supplier code and name, the search lookup).
PARTNERS, ORDERS = "\u53d6\u5f15\u5148", "\u53d7\u6ce8"
QUANTITY, DAY, CLOCK, TAKEN, KIND = "\u6570\u91cf", "\u53d7\u6ce8\u65e5", "\u6642\u523b", "\u6240\u8981", "\u533a\u5206"
KINDS = ["\u7532", "\u4e59", "\u4e19"]
IN_CHARGE, BY_RELATION = "\u62c5\u5f53", "\u793e\u540d\u53c2\u7167"
CODE, NAME = "\u30b3\u30fc\u30c9", "\u793e\u540d"
CCODE, CNAME = "\u5f97\u610f\u5148\u30b3\u30fc\u30c9", "\u5f97\u610f\u5148\u540d"
SCODE, SNAME = "\u4ed5\u5165\u5148\u30b3\u30fc\u30c9", "\u4ed5\u5165\u5148\u540d"
# The partners: codes K01..K06, named "会社 N"; K05 twice (a branch, "支店"), so that a search
# lookup and a relation link find more than one record.
PARTNER_ROWS = [("K%02d" % n, "\u4f1a\u793e %d" % n) for n in range(1, 7)] + [("K05", "\u4f1a\u793e 5 \u652f\u5e97")]
# "この検索条件を使う権限がありません" (you may not use this query): the words of refusal 13741.
NOT_YOURS = "\u3053\u306e\u691c\u7d22\u6761\u4ef6\u3092\u4f7f\u3046\u6a29\u9650\u304c\u3042\u308a\u307e\u305b\u3093"

COUNT = 300
# The query: group 1 (AND) an order day at most DAYS days before today and a time up to noon;
# group 2 (OR) a time taken of at least a day and two hours, or a quantity of at least LEAST
# (EDITED after the edit).
DAYS, NOON, SPAN = 30, datetime.time(12, 0), 86400 + 2 * 3600
LEAST, EDITED = 50, 70
# The one-off search the bulk pages act on: kind "丙" and a quantity of at least BULK_LEAST.
BULK_KIND, BULK_LEAST = KINDS[2], 90


def make_rows(today):
    """The 300 orders: values about the edges of each condition, and order days over more than
    a year for the totaling's months."""
    rng = random.Random(46)
    rows = []
    for i in range(COUNT):
        if rng.random() < 0.5:
            offset = rng.choice([-DAYS - 1, -DAYS, -DAYS + 1, -5, 0, 3])
        else:
            offset = rng.randint(-400, 10)
        rows.append({"day": today + datetime.timedelta(days=offset),
                     "clock": rng.choice([datetime.time(12, 0), datetime.time(12, 1), datetime.time(8, 30),
                                          datetime.time(17, 5)]),
                     "span": rng.choice([SPAN, SPAN - 60, 3600, 2 * 86400]),
                     "number": rng.choice([49, 50, 51, 69, 70, 71]) if rng.random() < 0.3 else rng.randint(0, 100),
                     "kind": KINDS[rng.randrange(3)], "ccode": PARTNER_ROWS[i % 6][0],
                     "scode": PARTNER_ROWS[(i * 5 + 1) % 6][0]})
    return rows


def selected(row, least):
    """python3's reading of the stored query."""
    return (row["day"] >= datetime.date.today() - datetime.timedelta(days=DAYS) and row["clock"] <= NOON and
            (row["span"] >= SPAN or row["number"] >= least))


def setup_over_http(owner):
    """Both libraries, both relations and the 300 orders made by owner, a logged-in Visitor, through
    the pages over HTTP. Returns the libraries' numbers, the field ids by name, the relations'
    numbers, the partners' and the orders' records by number."""
    def refused(what, answer):
        raise SystemExit("%s: %r" % (what, over_http.code_of(answer) or answer["text"][:300]))

    def ids_of(did):
        return {row[2]: row[0] for row in over_http.field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])}

    partners = over_http.create_library(owner, PARTNERS, [(CODE, "String"), (NAME, "String")])
    pf = ids_of(partners)
    partner_records = {}
    for code, name in PARTNER_ROWS:
        rid, answer = over_http.add_record(owner, partners, {pf[CODE]: code, pf[NAME]: name})
        if rid is None:
            refused("partner %s not added" % code, answer)
        partner_records[rid] = (code, name)
    orders = over_http.create_library(owner, ORDERS, [(QUANTITY, "Number"), (DAY, "Date"), (CLOCK, "Time"),
                                                      (CCODE, "String"), (CNAME, "String"), (SCODE, "String"),
                                                      (SNAME, "String")])
    for query, settings in [("Type=TimeSpan", {"Name": TAKEN, "Unit": "dhm"}),
                            ("Type=Select", {"Name": KIND, "Options": "\n".join(KINDS)}),
                            ("Type=User", {"Name": IN_CHARGE, "UID": "*", "Default": "login"})]:
        answer = send_field_form(owner, "page=DBFieldEdit&DID=%d&%s" % (orders, query), settings)
        if over_http.number_in(answer["location"], "added") is None:
            refused("field %s not added" % settings["Name"], answer)
    f = ids_of(orders)
    relations = {}
    for label, key, lookup, search in [("plain", CCODE, CNAME, ""), ("search", SCODE, SNAME, "1")]:
        answer = owner.post({"page": "DBRelationEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": orders,
                             "RDID": partners, "Name": label, "FID": f[key], "RFID": pf[CODE], "SearchLookup": search,
                             "ShowLinkRL": "1", "Count": "1", "lfid1": f[lookup], "rlfid1": pf[NAME]})
        relations[label] = over_http.number_in(answer["location"], "related")
        if relations[label] is None:
            refused("relation %s not added" % label, answer)
    answer = send_field_form(owner, "page=DBFieldEdit&DID=%d&Type=Relation" % orders,
                             {"Name": BY_RELATION, "RFID": str(pf[NAME])})
    if over_http.number_in(answer["location"], "added") is None:
        refused("the Relation field not added", answer)
    f = ids_of(orders)

    # One showing of the form serves every order: the browser would send each alike.
    shown = over_http.form_fields(owner.get("page=DBRecordEdit&DID=%d" % orders)["text"], "tv_recordform")
    records = {}
    for row in make_rows(datetime.date.today()):
        day, clock, span = row["day"], row["clock"], row["span"]
        values = {f[QUANTITY]: str(row["number"]), "%d.Year" % f[DAY]: str(day.year),
                  "%d.Month" % f[DAY]: str(day.month), "%d.Day" % f[DAY]: str(day.day),
                  "%d.Hour" % f[CLOCK]: str(clock.hour), "%d.Minute" % f[CLOCK]: str(clock.minute),
                  "%d_Day" % f[TAKEN]: str(span // 86400), "%d_Hour" % f[TAKEN]: str(span % 86400 // 3600),
                  "%d_Minute" % f[TAKEN]: str(span % 3600 // 60), f[KIND]: row["kind"], f[CCODE]: row["ccode"],
                  f[SCODE]: row["scode"]}
        rid, answer = over_http.add_record(owner, orders, values, shown)
        if rid is None:
            refused("order not added", answer)
        records[rid] = row
    return {"partners": partners, "orders": orders, "pf": pf, "f": f, "relations": relations,
            "partner_records": partner_records, "records": records}


def recorded(road, name):
    """Records the page shown and answers its bytes as the program wrote them, decoded."""
    road.record(name)
    with open(os.path.join(road.out, "%02d-%s.html" % (road.steps, name)), "rb") as f:
        return f.read().decode("cp932", "replace")


def click(road, selector):
    act(road, "document.querySelector(%s).click()" % json.dumps(selector))


def controls(road, form):
    """The values of the form's named controls as the browser would send them (unchecked boxes left out)."""
    return road.page.evaluate("""Object.fromEntries([...new FormData(document.querySelector(%s)).entries()])"""
                              % json.dumps(form))


def all_listed(road):
    """The record numbers of the list shown and of the pages after it."""
    numbers = listed(road)
    for _ in range(30):
        if not road.page.evaluate("!!document.querySelector('#tv_next')"):
            break
        click(road, "#tv_next")
        numbers += listed(road)
    return numbers


def rows_over_http(owner, did):
    """Every record of the list pages as {record number: {field id: cell text}}."""
    rows, query = {}, "page=DBView&DID=%d" % did
    for _ in range(50):
        text = owner.get(query)["text"]
        for fid, rid, cell in re.findall(r'<td id="record-value-(\d+)-(\d+)"[^>]*>(.*?)</td>', text, re.S):
            rows.setdefault(int(rid), {})[int(fid)] = html.unescape(re.sub(r"<[^>]*>", "", cell)).strip()
        found = re.search(r'<a id="tv_next" href="[^"?]*\?([^"]*)"', text)
        if not found:
            break
        query = html.unescape(found.group(1))
    return rows


def goto(road, url):
    """Opens a whole address (a link's, or one the browser was sent to) as typed in."""
    road.page.send("Page.navigate", {"url": url})
    time.sleep(0.2)
    road.wait_loaded()


def query_form(road, values, button):
    """Fills the query form shown with values and presses button (its op)."""
    fill(road, "#tv_queryform", values)
    click(road, "#tv_%s" % button)


def stored_query(road, s, owner, other):
    did, f, records = s["orders"], s["f"], s["records"]
    order = sorted(records)

    def shows_selection(least, what):
        road.open("page=DBView&DID=%d" % did)
        fill(road, "#tv_queryform", {"QID": str(qid)})
        click(road, "#tv_run")
        road.record("query-list-%s" % what)
        got = all_listed(road)
        want = [rid for rid in order if selected(records[rid], least)]
        road.expect(got == want, "%s: the list shows %d records %r, python3 selects %d %r" % (what, len(got), got, len(want), want))
        road.expect(0 < len(want) < len(records) // 2, "%s: the data selects %d records" % (what, len(want)))

    road.open("page=DBQueryList&DID=%d" % did)
    road.record("query-list-empty")
    road.open("page=DBQueryEdit&DID=%d" % did)
    rows = {"Name": "\u6700\u8fd1\u306e\u5348\u524d", "OR": "0", "CC": "2", "OR2": "1", "CC2": "2",
            "FID0": str(f[DAY]), "FID1": str(f[CLOCK]), "FID2_0": str(f[TAKEN]), "FID2_1": str(f[QUANTITY])}
    query_form(road, rows, "redraw")
    conditions = dict(rows, Expr0="AE", Text0="DaySpan", DaySpanValue0=str(DAYS), DaySpanExpr0="DB", Expr1="BE",
                      **{"Time1.Hour": "12", "Time1.Minute": "0"}, Expr2_0="GE", Day2_0="1", Hour2_0="2",
                      Minute2_0="0", Expr2_1="GE", Text2_1=str(LEAST))
    query_form(road, conditions, "redraw")
    road.record("query-form-filled")
    click(road, "#tv_save")
    qid = query_number(road, "saved")
    road.expect(qid is not None, "the query was not saved: %r" % road.text()[:300])
    road.record("query-saved")
    qid = qid or 0
    shows_selection(LEAST, "saved")

    # Reopened from the list, the form shows what was saved; saved unchanged, the list stays.
    road.open("page=DBQueryEdit&DID=%d&QID=%d" % (did, qid))
    shown = controls(road, "#tv_queryform")
    differing = {name: (shown.get(name), value) for name, value in conditions.items() if shown.get(name) != value}
    road.expect(not differing, "reopened, the form shows (shown, saved) %r" % differing)
    road.record("query-reopened")
    click(road, "#tv_save")
    road.open("page=DBQueryEdit&DID=%d&QID=%d" % (did, qid))
    again = controls(road, "#tv_queryform")
    road.expect({k: v for k, v in again.items() if k not in ("SSID", "CSRFTicket")} ==
                {k: v for k, v in shown.items() if k not in ("SSID", "CSRFTicket")},
                "saved unchanged, the form changed: %r" % {k: (shown.get(k), v) for k, v in again.items() if shown.get(k) != v})
    shows_selection(LEAST, "unchanged")
    # Edited: the quantity's bound moves.
    road.open("page=DBQueryEdit&DID=%d&QID=%d" % (did, qid))
    query_form(road, {"Text2_1": str(EDITED)}, "save")
    road.open("page=DBQueryEdit&DID=%d&QID=%d" % (did, qid))
    road.expect(controls(road, "#tv_queryform").get("Text2_1") == str(EDITED), "the edit is not shown")
    shows_selection(EDITED, "edited")

    # The query for its maker only: other may read the library but is refused the query.
    users_read(road, s["owner"], did)
    road.open("page=DBQueryRights&DID=%d&QID=%d" % (did, qid))
    only_one_may(road, "#tv_rights", owner[0])
    road.record("query-rights")
    click(road, "#tv_save")
    road.expect("saved=1" in road.page.evaluate("location.href"), "the query's rights were not saved: %r" % road.text()[:300])

    # The administrator's cookie, which the browser also holds, may use every query.
    def refused(road):
        road.open("page=DBView&DID=%d" % did)
        road.expect(road.page.evaluate("document.querySelectorAll('#tv_records td.tv-rnumber').length") > 0,
                    "the other user cannot read the library: %r" % road.text()[:300])
        road.open("page=DBView&DID=%d&QID=%d" % (did, qid))
        road.expect("13741" in road.text() and NOT_YOURS in road.text() and not listed(road),
                    "the other user was not refused the query: %r" % road.text()[:400])
        road.record("query-refused")
    as_other(road, owner, other, refused)
    return qid


def users_read(road, owner, did):
    """Every logged-in user may read library did: set by owner, its manager (a Visitor), over HTTP."""
    answer = owner.post({"page": "DBLibraryRights", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did,
                         "FID": 0, "Key": "User", "op": "set", "Read": "1"})
    road.expect(not over_http.code_of(answer), "reading rights not set: %r" % over_http.code_of(answer))


def only_one_may(road, table, account):
    """Ticks, in the rights form's table shown, the box of account alone."""
    boxes = road.page.evaluate("""[...document.querySelectorAll('%s tr')].map(r => {
        const box = r.querySelector('input[type=checkbox]'); box.checked = r.querySelector('label').textContent === %s;
        return box.name; })""" % (table, json.dumps(account)))
    road.expect(len(boxes) >= 4, "the rights form shows %r" % boxes)


def totaling(road, s):
    """A total of the quantities by kind and by year of the order day, with bars and a cross table
    by month, against sqlite3 over the same rows."""
    did, f = s["orders"], s["f"]
    road.open("page=DBTotalingList&DID=%d" % did)
    click(road, "#tv_addtotaling")
    fill(road, "#tv_typeform", {"Type": "Total"})
    click(road, "#tv_choosetype")
    fill(road, "#tv_totalingform", {"Name": KIND + "\u5225", "FID": str(f[QUANTITY]), "SubFID1": str(f[KIND]),
                                    "Graph1": True, "SubFID2": str(f[DAY]), "DateFormatSubFID2": "y", "Graph2": True,
                                    "CrossTable": True, "HSubFID1": str(f[DAY]), "DateFormatHSubFID1": "ym", "SID": "s"})
    road.record("totaling-form")
    act(road, "document.querySelector('#tv_totalingform').submit()")
    tid = query_number(road, "saved")
    road.expect(tid is not None, "the totaling was not saved: %r" % road.text()[:300])
    road.open("page=DBTotaling&DID=%d&TID=%d" % (did, tid or 0))
    text = recorded(road, "totaling-result")
    rows = [(r["kind"], r["day"].isoformat(), r["number"]) for r in s["records"].values()]
    want_groups, want_cross = expected_pages(rows)
    road.expect(groups(text) == want_groups, "totaling groups:\n%r\nnot\n%r" % (groups(text), want_groups))
    road.expect(cross(text) == want_cross, "cross table:\n%r\nnot\n%r" % (cross(text), want_cross))
    road.expect(len(want_cross[0]) > 12 and any(g[3] for g in want_groups if g[0] == 2),
                "the data gives %d months and no bars to compare" % len(want_cross[0]))
    bars = road.page.evaluate("[...document.querySelectorAll('#tv_groups [data-width]')].filter(b => b.getBoundingClientRect().width > 0).length")
    road.expect(bars == len([g for g in want_groups if g[3]]), "bars drawn: %r" % bars)


def wait_for(check, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            found = check()
        except Exception:  # a page between two documents answers nothing yet
            found = None
        if found:
            return found
        time.sleep(0.1)
    return None


def lookups(road, s):
    """A new order: the plain lookup button fills the customer's name from the typed code, the
    search-lookup window lists the suppliers of the typed code and the one chosen fills the form;
    saved, its page links the related suppliers, which the results page lists."""
    did, f, rel = s["orders"], s["f"], s["relations"]
    partners = s["partner_records"]
    road.open("page=DBRecordEdit&DID=%d" % did)
    road.page.evaluate("document.querySelector('#tv_recordform [name=\"%d\"]').value = 'K02'" % f[CCODE])
    click(road, '#tv_recordform input[name="RL%d"]' % rel["plain"])
    value = road.page.evaluate("document.querySelector('#tv_recordform [name=\"%d\"]').value" % f[CNAME])
    road.expect(value == dict(PARTNER_ROWS)["K02"], "the lookup button filled %r" % value)
    road.record("lookup-plain")

    road.page.evaluate("document.querySelector('#tv_recordform [name=\"%d\"]').value = 'K05'" % f[SCODE])
    road.page.evaluate("window.tv_old = 1")
    road.page.send("Runtime.evaluate", {"expression": "document.querySelector('#tv_recordform input[name=\"SL%d\"]').click()"
                                        % rel["search"], "userGesture": True})
    found = wait_for(lambda: [t for t in targets(road.port) if "DBSearchResult" in t.get("url", "")])
    road.expect(found, "the search button opened no window")
    if not found:
        return
    window = Window(found[0])
    wait_for(lambda: "LookupRL=%d" % rel["search"] in window.evaluate("location.href") and
             window.evaluate("document.readyState") == "complete")
    offered = window.evaluate("[...document.querySelectorAll('.tv-choose')].map(b => +b.id.replace('tv_choose', ''))")
    branches = [rid for rid in sorted(partners) if partners[rid][0] == "K05"]
    road.expect(offered == branches, "the lookup window offers %r, python3 %r" % (offered, branches))
    shot = window.send("Page.captureScreenshot", {"format": "png"})["data"]
    with open(os.path.join(road.out, "%02d-lookup-window.png" % road.steps), "wb") as out:
        out.write(base64.b64decode(shot))
    pick = branches[-1]
    window.send("Runtime.evaluate", {"expression": "document.querySelector('#tv_choose%d').click()" % pick, "userGesture": True})
    wait_for(lambda: not road.page.evaluate("window.tv_old") and road.page.evaluate("document.readyState") == "complete")
    road.wait_loaded()
    values = road.page.evaluate("""[%d, %d, %d, %d].map(n => document.querySelector('#tv_recordform [name="' + n + '"]').value)"""
                                % (f[CCODE], f[CNAME], f[SCODE], f[SNAME]))
    road.expect(values == ["K02", dict(PARTNER_ROWS)["K02"]] + list(partners[pick]),
                "the chosen supplier filled %r" % values)
    road.expect(not [t for t in targets(road.port) if "DBSearchResult" in t.get("url", "")], "the lookup window stayed open")
    road.record("lookup-search")
    road.submit("#tv_recordform")
    rid = road.page.evaluate("(document.querySelector('#tv_rnumber') || {}).innerText")
    road.expect(rid, "the looked-up order was not saved: %r" % road.text()[:300])
    road.record("lookup-saved")

    # The record page's link of the search relation opens the suppliers of its code.
    link = road.page.evaluate("(document.querySelector('a[href*=\"rlid=%d\"]') || {}).href" % rel["search"])
    road.expect(link, "the record page has no link to the related suppliers")
    if link:
        goto(road, link)
        shown = listed(road)
        road.expect("DBSearchResult" in road.page.evaluate("location.href") and shown == branches,
                    "the relation link lists %r, python3 %r" % (shown, branches))
        road.record("relation-link")
    return int(rid) if rid else None


def library_search(road, s):
    """The search across libraries: a code finds the orders holding it and the partner of it."""
    road.open("page=DBIndex")
    click(road, "#tv_hsearch")
    road.page.evaluate("document.querySelector('#tv_libsearchtext').value = 'K03'")
    click(road, "#tv_libsearchgo")
    counts = {int(did): count for did, count in road.page.evaluate("""[...document.querySelectorAll('.tv-hitcount')]
        .map(c => [c.id.replace('tv_count', ''), parseInt(c.textContent)])""")}
    want = {s["orders"]: len([r for r in s["records"].values() if "K03" in (r["ccode"], r["scode"])]),
            s["partners"]: len([p for p in s["partner_records"].values() if p[0] == "K03"])}
    road.expect({did: counts.get(did) for did in want} == want and all(want.values()),
                "the search across libraries counts %r, python3 %r" % (counts, want))
    road.record("library-search")


def bulk(road, s):
    """The query form's one-off search saves a search; its results' bulk buttons replace the
    quantities and then delete exactly the records python3 picks."""
    did, f, owner = s["orders"], s["f"], s["owner"]
    road.open("page=DBQueryEdit&DID=%d" % did)
    query_form(road, {"OR": "0", "CC": "2", "CC2": "0", "FID0": str(f[KIND]), "FID1": str(f[QUANTITY])}, "redraw")
    query_form(road, {"Expr0": "EQ", "Text0": BULK_KIND, "Expr1": "GE", "Text1": str(BULK_LEAST)}, "search")
    results = road.page.evaluate("location.href")
    road.expect("SSID=" in results, "the one-off search kept no search: %r" % road.text()[:300])
    road.record("bulk-search-results")
    picked = sorted(rid for rid, r in s["records"].items() if r["kind"] == BULK_KIND and r["number"] >= BULK_LEAST)
    road.expect(all_listed(road) == picked and picked, "the one-off search lists other records than python3's %r" % picked)
    before = rows_over_http(owner, did)
    bulk_page(road, results, "#tv_bulkreplace", picked, "replace")
    fill(road, "#tv_fieldform", {"FID": str(f[QUANTITY])})
    click(road, "#tv_choose")
    fill(road, "#tv_valueform", {"ReplaceType": "1", "NewStr": "999"})
    click(road, "#tv_check")
    road.record("bulk-replace-confirm")
    bulk_done(road, picked, "replaced")
    after = rows_over_http(owner, did)
    for rid in sorted(set(before) | set(after)):
        want = dict(before.get(rid, {}))
        if rid in picked:
            want[f[QUANTITY]] = "999"
        road.expect(after.get(rid) == want, "record %d after the replacement: %r, not %r" % (rid, after.get(rid), want))

    bulk_page(road, results, "#tv_bulkdelete", picked, "delete")
    road.record("bulk-delete-confirm")
    bulk_done(road, picked, "deleted")
    left = rows_over_http(owner, did)
    road.expect(sorted(left) == sorted(set(after) - set(picked)) and all(left[r] == after[r] for r in left),
                "after the deletion: gone %r, python3 %r" % (sorted(set(after) - set(left)), picked))


def bulk_page(road, results, button, picked, what):
    """The bulk page of button on the search results at results: it counts python3's records."""
    goto(road, results)
    click(road, button + " input[type=submit]")
    count = road.page.evaluate("(document.querySelector('#tv_count') || {}).textContent")
    road.expect(count == str(len(picked)), "%s: the page counts %r, python3 %d: %r" % (what, count, len(picked), road.text()[:300]))


def bulk_done(road, picked, what):
    """Confirms the bulk page shown: it must say it changed python3's count of records."""
    click(road, "#tv_confirm")
    done = road.page.evaluate("(document.querySelector('#tv_donecount') || {}).textContent")
    road.expect(done == str(len(picked)), "%s %r, python3 %d: %r" % (what, done, len(picked), road.text()[:300]))
    road.record("bulk-" + what)


def walk_queries(road, owner, other):
    road.page.send("DOM.enable")
    visitor = over_http.Visitor(road.base)
    visitor.login(*owner)
    s = dict(setup_over_http(visitor), owner=visitor)
    stored_query(road, s, owner, other)
    totaling(road, s)
    lookups(road, s)
    library_search(road, s)
    bulk(road, s)


def main():
    # The road's driver imports this stage, so its driver is taken only when the stage runs alone.
    from ui_road_browser import drive_alone
    return drive_alone("ui-road-queries-", walk_queries)


if __name__ == "__main__":
    sys.exit(main())
