"""The record stage of the browser road: records through the form (a refused one coming back with
its words beside the field, at a desktop's and a phone's width), the list, the record page,
editing, the edit lock, deleting and downloading, a form that saves once, and a type change of a
field with values held until it is confirmed, as a logged-in user would.

    walk_records(road, library)

library is the field stage's dict: {"did": main library, "related_did": the library the Relation
field reads, "fields": {type name: field id}, "names": {type name: field name}}, optionally
"relation": {"field", "value", "shown"} (the choice made in field "field" and the name the
Relation field must show for it), and optionally "second": (account, password) of another user,
whose session meets the first one's edit lock.

Run alone (tests/e2e/ui_records_browser_test.cc):

    ui_road_records.py BASE_URL OUT_DIR ACCOUNT PASSWORD SECOND_ACCOUNT SECOND_PASSWORD

on an empty program directory: sets it up over HTTP through the pages (the first visit, both
users, and ACCOUNT's libraries as the field stage makes them, ui_road_fields.design_over_http),
then logs in through the login form and walks the stage with the second user; prints "ok: N
steps" and exits 0, or prints what failed and exits 1.
"""
import base64
import http.cookiejar
import json
import os
import re
import sys
import time
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# Texts of the checks, in the escapes of their Japanese: a title "日本語の題名" (a Japanese
# title), the yen sign "円" after numbers, the white triangle "△" of a negative number, the eras
# "令和元年", "平成31年", "平成12年" (the widget's years start at 2000), the heart "♥" that a
# character reference shows.
TITLE_JP = "\u65e5\u672c\u8a9e\u306e\u984c\u540d"
YEN = "\u5186"
TRIANGLE = "\u25b3"
REIWA_1 = "\u4ee4\u548c\u5143\u5e74"
HEISEI_31 = "\u5e73\u621031\u5e74"
HEISEI_12 = "\u5e73\u621012\u5e74"
HEART = "\u2665"
# "数値が正しくないか" (the number is wrong or out of range), the words of a refused number.
NUMBER_WORDS = "\u6570\u5024\u304c\u6b63\u3057\u304f\u306a\u3044\u304b"
# The upload: bytes a text conversion would change (NUL, CR LF, a lone CR, high bytes).
UPLOAD = b"first line\r\n\x00\x01\xff\xfe\x82\xa0 second\rthird\n" * 40
HOSTILE = "<script>window.__pwned = 1</script>"
PAGE_ROWS = 20
RECORDS = 26


def fill(road, values, files=None):
    """Fills the record form: values by input name (text, select, radio or checkbox inputs)."""
    missing = road.page.evaluate("""((values) => {
        const form = document.querySelector('#tv_recordform');
        const missing = [];
        for (const [name, value] of Object.entries(values)) {
          const inputs = [...form.elements].filter(e => e.name === name);
          if (inputs.length === 0) { missing.push(name); continue; }
          for (const input of inputs) {
            if (input.type === 'radio') input.checked = input.value === value;
            else if (input.type === 'checkbox') input.checked = !!value;
            else input.value = value;
          }
        }
        return missing; })(%s)""" % json.dumps(values))
    road.expect(missing == [], "form inputs missing: %r" % missing)
    for name, path in (files or {}).items():
        document = road.page.send("DOM.getDocument")
        node = road.page.send("DOM.querySelector", {"nodeId": document["root"]["nodeId"],
                                                     "selector": "#tv_recordform input[type=file][name='%s']" % name})
        road.page.send("DOM.setFileInputFiles", {"nodeId": node["nodeId"], "files": [path]})


def options(road, name):
    """The values a radio group or select list of the record form offers, the empty choice left out."""
    return road.page.evaluate("""[...document.querySelectorAll('#tv_recordform [name="%s"]')].flatMap(e =>
        e.tagName === 'SELECT' ? [...e.options].map(o => o.value) : [e.value]).filter(v => v !== '')""" % name)


def cells(road, selector):
    """The text of every value cell under selector, by its id ("record-value-FID-RNUMBER")."""
    return road.page.evaluate("""Object.fromEntries([...document.querySelectorAll(%s)]
        .map(c => [c.id, c.innerText.trim()]))""" % json.dumps(selector + " td[id^=record-value-]"))


def listed(road):
    """The record numbers of the list page shown, in order."""
    return road.page.evaluate("[...document.querySelectorAll('#tv_records td.tv-rnumber')].map(c => +c.innerText)")


def click(road, selector):
    road.page.evaluate("document.querySelector(%s).click()" % json.dumps(selector))
    time.sleep(0.3)
    road.wait_loaded()


def add_through_form(road, did, values, files=None):
    """Opens the form, fills it and saves; the record number shown after, or None."""
    road.open("page=DBRecordEdit&DID=%d" % did)
    fill(road, values, files)
    road.submit("#tv_recordform")
    number = road.page.evaluate("(document.querySelector('#tv_rnumber') || {}).innerText")
    road.expect(number, "saving %r showed %s: %r" % (values, road.page.evaluate("location.href"), road.text()[:300]))
    return int(number) if number else None


def second_session(road, account, password):
    """Another browser's session (its own cookies) of another user, answering the page's bytes."""
    jar = http.cookiejar.CookieJar()
    opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(jar))

    class NoRedirect(urllib.request.HTTPRedirectHandler):
        def redirect_request(self, *args):
            return None
    opener.add_handler(NoRedirect())

    def request(query=None, form=None):
        url = road.base + "/db" + ("?" + query if query else "")
        data = urllib.parse.urlencode(form, encoding="cp932").encode() if form is not None else None
        try:
            with opener.open(url, data, timeout=30) as r:
                return r.status, r.headers, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read()

    ticket = re.search(rb'name="CSRFTicket" value="([^"]*)"', request("page=DBLogin")[2])
    request(form={"page": "DBIndex", "_System": "Login", "_Login": "1", "_Account": account, "Password": password,
                  "CSRFTicket": ticket.group(1).decode() if ticket else ""})
    return request


def add_user(road, account="jiro", password="jiro-pw"):
    """Another user made on the administrator's users page (the browser still holds the
    administrator's login), named as his account; None when that page is not open to this browser."""
    road.open("page=DBAdminUsers")
    if not road.page.evaluate("!!document.querySelector('#tv_adduser')"):
        return None
    click(road, "#tv_adduser")
    road.page.evaluate("""for (const [id, value] of [['tv_name', %s], ['tv_account', %s],
                                              ['tv_password', %s], ['tv_retype', %s]])
                          document.getElementById(id).value = value;""" % tuple(json.dumps(v) for v in (account, account, password, password)))
    road.submit("#tv_userform")
    accounts = road.page.evaluate("[...document.querySelectorAll('td.tv-account')].map(c => c.textContent)")
    road.expect(account in accounts, "user %s was not added: %r" % (account, accounts))
    return (account, password)


def walk_records(road, library):
    did = library["did"]
    fid = library["fields"]
    f = {name: str(number) for name, number in fid.items()}
    road.page.send("DOM.enable")

    # 1. The new library's list: no records yet, a link to add one.
    road.open("page=DBView&DID=%d" % did)
    road.expect(listed(road) == [] and road.page.evaluate("!!document.querySelector('#tv_add')"),
                "the empty list: %r" % listed(road))
    road.record("records-empty-list")

    # 2. Records through the form: Japanese text and every kind of value first, with an upload.
    upload = os.path.join(road.out, "upload.bin")
    with open(upload, "wb") as out:
        out.write(UPLOAD)
    picture = road.base + "/static/check20.gif"
    road.open("page=DBRecordEdit&DID=%d" % did)
    road.record("record-form-new")
    # The choices come from the form itself: the field stage's options are its own.
    radio = (options(road, f["Radio"]) or [""])[-1]
    choice = (options(road, f["Select"]) or [""])[0]
    user = road.page.evaluate("(document.querySelector('.tv-user') || {}).textContent") or ""
    first = {f["String"]: TITLE_JP, f["Text"]: "line one\nline two", f["Number"]: "-1234.5",
             f["URL"]: "http://example.com/?a=1&b=2", f["Boolean"]: True, f["Radio"]: radio, f["Select"]: choice,
             f["User"]: user, f["Date"] + ".Year": "2019", f["Date"] + ".Month": "5", f["Date"] + ".Day": "1",
             f["Time"] + ".Hour": "9", f["Time"] + ".Minute": "5", f["Image"]: picture}
    # The date-time as one text or as select lists, and the time span in the units the field has.
    if road.page.evaluate("!!document.querySelector('#tv_recordform [name=\"Text%s\"]')" % f["DateTime"]):
        first["Text" + f["DateTime"]] = "2024/2/29 13:45"
    else:
        first.update({f["DateTime"] + "." + part: value for part, value in
                      [("Year", "2024"), ("Month", "2"), ("Day", "29"), ("Hour", "13"), ("Minute", "45")]})
    for unit, value in [("Day", "1"), ("Hour", "2"), ("Minute", "3")]:
        if road.page.evaluate("!!document.querySelector('#tv_recordform [name=\"%s_%s\"]')" % (f["TimeSpan"], unit)):
            first[f["TimeSpan"] + "_" + unit] = value
    relation = library.get("relation")
    if relation:
        first[f[relation["field"]]] = relation["value"]
    fill(road, first, {f["File"]: upload})
    road.submit("#tv_recordform")
    r1 = road.page.evaluate("(document.querySelector('#tv_rnumber') || {}).innerText")
    road.expect(r1 == "1", "the first record was not saved: %r" % road.text()[:300])
    r1 = int(r1 or 0)
    shown = cells(road, "#tv_record")
    want = {"String": TITLE_JP, "Number": TRIANGLE + "1,234.5" + YEN, "Select": choice, "Radio": radio,
            "User": user, "Date": REIWA_1 + "5\u67081\u65e5", "File": "upload.bin", "URL": "http://example.com/?a=1&b=2"}
    if relation:
        want["Relation"] = relation["shown"]
        want[relation["field"]] = relation["value"]
    for kind, text in want.items():
        got = shown.get("record-value-%d-%d" % (fid[kind], r1))
        road.expect(got == text, "record page, %s: %r, not %r" % (kind, got, text))
    # Values the program works out: present, and no calculation error.
    for kind in ("Calc", "Numbering", "TimeSpan", "TimeCalc", "DateTime", "Time"):
        got = shown.get("record-value-%d-%d" % (fid[kind], r1))
        road.expect(got and "Error" not in got, "record page, %s: %r" % (kind, got))
    image = road.page.evaluate("(document.querySelector('#tv_img%d_%d') || {}).naturalWidth" % (fid["Image"], r1))
    road.expect(image == 20, "the picture of the Image field was not shown (%r)" % image)
    road.record("record-page-first")

    # Hostile and tricky texts: markup stays text, a bare "&" stays, a reference shows its sign.
    r2 = add_through_form(road, did, {f["String"]: HOSTILE, f["Text"]: "Tom & Jerry " + HEART,
                                      f["Number"]: "1234567.8", f["Date"] + ".Year": "2019",
                                      f["Date"] + ".Month": "4", f["Date"] + ".Day": "30"})
    road.record("record-page-hostile")
    r3 = add_through_form(road, did, {f["String"]: "A & B", f["Text"]: "&#9829;", f["Number"]: "0.5",
                                      f["Date"] + ".Year": "2000", f["Date"] + ".Month": "1", f["Date"] + ".Day": "8"})
    road.expect(road.page.evaluate("typeof window.__pwned") == "undefined", "a hostile title ran script")

    # An input the editor refuses: the warning page brings the form back as it was filled.
    road.open("page=DBRecordEdit&DID=%d" % did)
    fill(road, {f["String"]: "refused first", f["Number"]: "twelve"})
    road.submit("#tv_recordform")
    kept = road.page.evaluate("""[...document.querySelectorAll('#tv_recordform input[type=text]')]
        .filter(i => i.name === %s || i.name === %s).map(i => i.value)""" % (json.dumps(f["String"]), json.dumps(f["Number"])))
    road.expect("13715" in road.text() and kept == ["refused first", "twelve"],
                "the refused form did not come back filled: %r %r" % (kept, road.text()[:200]))
    road.record("record-form-refused")
    # The words beside the number field, whose input alone is marked for a screen reader and
    # points at them; the summary at the top has the focus, and its link takes it to the field.
    marked = road.page.evaluate("""(() => {
        const input = document.querySelector('#tv_recordform input[name="%s"]');
        const cell = input ? input.closest('td') : null;
        const words = cell ? cell.querySelector('p.tv-fielderror') : null;
        return {marked: !!cell && cell.classList.contains('tv-invalid'), words: words ? words.innerText : '',
                invalid: input ? input.getAttribute('aria-invalid') : null,
                described: !!words && input.getAttribute('aria-describedby') === words.id,
                count: document.querySelectorAll('[aria-invalid]').length,
                focused: document.activeElement ? document.activeElement.id : ''};
    })()""" % f["Number"])
    road.expect(marked["marked"] and NUMBER_WORDS in marked["words"] and marked["invalid"] == "true" and
                marked["described"] and marked["count"] == 1 and marked["focused"] == "tv_errorsummary",
                "the refusal is not shown and marked beside the number field: %r" % marked)
    road.page.evaluate("document.querySelector('#tv_errorsummary a[href^=\"#tv_fielderror\"]').click()")
    road.expect(road.page.evaluate("document.activeElement.name") == f["Number"],
                "the summary's link does not take the focus to the number field")
    # At a phone's width the page stays within the screen, and so do the words and the field.
    road.page.send("Emulation.setDeviceMetricsOverride", {"width": 390, "height": 844, "deviceScaleFactor": 1,
                                                          "mobile": True})
    fits = road.page.evaluate("""(() => {
        const input = document.querySelector('#tv_recordform input[name="%s"]');
        const said = input && input.closest('td').querySelector('p.tv-fielderror');
        if (!said) return null;
        const words = said.getBoundingClientRect(), box = input.getBoundingClientRect();
        return {page: document.documentElement.scrollWidth, words: words.right, input: box.right,
                below: box.top >= words.bottom};
    })()""" % f["Number"])
    road.expect(fits is not None and fits["page"] <= 390 and fits["words"] <= 390 and fits["input"] <= 390 and
                fits["below"], "the refused form does not fit a phone's width: %r" % fits)
    road.record("record-form-refused-phone")
    road.page.send("Emulation.clearDeviceMetricsOverride")
    fill(road, {f["String"]: "mended", f["Number"]: "12"})
    road.submit("#tv_recordform")
    r4 = road.page.evaluate("(document.querySelector('#tv_rnumber') || {}).innerText")
    road.expect(r4 == "4" and "mended" in road.text(), "the mended form was not saved: %r" % road.text()[:300])
    road.record("record-form-mended")

    # The rest, through the same form, so that the list has more than one page.
    for n in range(5, RECORDS + 1):
        number = add_through_form(road, did, {f["String"]: "item %02d" % n, f["Number"]: str(n * 10)})
        road.expect(number == n, "record %d was saved as %r" % (n, number))

    # 3. The list: twenty rows, the next page with the rest and a way back.
    road.open("page=DBView&DID=%d" % did)
    road.expect(listed(road) == list(range(1, PAGE_ROWS + 1)), "first page: %r" % listed(road))
    row = cells(road, "#tv_records")
    for record, kind, text in [(r1, "String", TITLE_JP), (r1, "Number", TRIANGLE + "1,234.5" + YEN),
                               (r2, "String", HOSTILE), (r2, "Text", "Tom & Jerry " + HEART),
                               (r2, "Number", "1,234,567.8" + YEN), (r2, "Date", HEISEI_31 + "4\u670830\u65e5"),
                               (r3, "String", "A & B"), (r3, "Text", HEART), (r3, "Date", HEISEI_12 + "1\u67088\u65e5"),
                               (r1, "Number", TRIANGLE + "1,234.5" + YEN)]:
        got = row.get("record-value-%d-%d" % (fid[kind], record))
        road.expect(got == text, "list, record %d, %s: %r, not %r" % (record, kind, got, text))
    road.expect(road.page.evaluate("typeof window.__pwned") == "undefined", "the list ran a hostile title")
    road.record("records-page-1")
    click(road, "#tv_next")
    road.expect(listed(road) == list(range(PAGE_ROWS + 1, RECORDS + 1)), "second page: %r" % listed(road))
    road.record("records-page-2")
    click(road, "#tv_prev")
    road.expect(listed(road) == list(range(1, PAGE_ROWS + 1)), "back to the first page: %r" % listed(road))

    # 4. Sorting by the Number field, both ways, across the page break.
    numbers = {r1: -1234.5, r2: 1234567.8, r3: 0.5, 4: 12}
    numbers.update({n: n * 10 for n in range(5, RECORDS + 1)})
    ascending = sorted(numbers, key=lambda r: (numbers[r], r))
    click(road, "#tv_up%d" % fid["Number"])
    road.expect(listed(road) == ascending[:PAGE_ROWS], "ascending: %r" % listed(road))
    road.record("records-sorted-up")
    click(road, "#tv_next")
    road.expect(listed(road) == ascending[PAGE_ROWS:], "ascending, second page: %r" % listed(road))
    click(road, "#tv_down%d" % fid["Number"])
    descending = list(reversed(ascending))
    road.expect(listed(road) == descending[:PAGE_ROWS], "descending: %r" % listed(road))
    road.record("records-sorted-down")
    click(road, "#tv_next")
    road.expect(listed(road) == descending[PAGE_ROWS:], "descending, second page: %r" % listed(road))

    # 5. Opening a record from the list; its attachment downloads as it was uploaded.
    road.open("page=DBView&DID=%d" % did)
    click(road, "#tv_records a[href*='RID=%d']" % r1)
    before = cells(road, "#tv_record")
    road.expect(before.get("record-value-%d-%d" % (fid["String"], r1)) == TITLE_JP, "opened the wrong record")
    road.record("record-opened")
    got = road.page.send("Runtime.evaluate", {"expression": """fetch(document.querySelector(
          '#record-value-%d-%d a').href, {credentials: 'same-origin'}).then(r => r.arrayBuffer()).then(b => {
          let s = ''; for (const c of new Uint8Array(b)) s += String.fromCharCode(c); return btoa(s); })"""
                                            % (fid["File"], r1), "awaitPromise": True, "returnByValue": True})
    downloaded = base64.b64decode(got.get("result", {}).get("value") or "")
    road.expect(downloaded == UPLOAD, "downloaded %d bytes, not the %d uploaded" % (len(downloaded), len(UPLOAD)))

    # 6. Editing: the form opens with the record's values and its lock; only the edited value changes.
    click(road, "#tv_edit")
    road.expect(road.page.evaluate("document.querySelector('#tv_recordform input[name=\"%s\"]').value" % f["String"])
                == TITLE_JP, "the edit form does not show the title")
    road.record("record-edit-form")
    fill(road, {f["String"]: TITLE_JP + " 2"})
    road.submit("#tv_recordform")
    after = cells(road, "#tv_record")
    changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
    road.expect(changed == ["record-value-%d-%d" % (fid["String"], r1)], "the edit changed %r" % changed)
    road.expect(after.get("record-value-%d-%d" % (fid["String"], r1)) == TITLE_JP + " 2", "the edit was not saved")
    road.record("record-edited")

    # 7. The edit lock: while this session's form is open on a record, another user's save is refused.
    # Other users change records only once the library's manager lets them, on its rights page.
    road.open("page=DBView&DID=%d" % did)
    click(road, "#tv_rights")
    road.page.evaluate("""document.querySelectorAll('input[form="tv_r0-User"]')
        .forEach(b => b.checked = ['Read', 'Write', 'Create'].includes(b.name))""")
    click(road, "#tv_r0-User button[value=set]")
    on = road.page.evaluate("[...document.querySelectorAll('input[form=\"tv_r0-User\"]:checked')].map(b => b.name)")
    road.expect(sorted(on) == ["Create", "Read", "Write"], "the users' rights saved as %r" % on)
    second = library.get("second") or add_user(road)
    road.expect(second, "no second user to meet the edit lock")
    road.open("page=DBRecord&DID=%d&RID=%d" % (did, r2))
    click(road, "#tv_edit")
    road.record("record-edit-locked-by-me")
    if second:
        other = second_session(road, *second)
        status, _, body = other("page=DBRecordEdit&DID=%d&RID=%d&rw=in" % (did, r2))
        text = body.decode("cp932", "replace")
        road.expect('id="tv_locked"' in text, "the second session was not told of the lock")
        ticket = re.search(r'name="CSRFTicket" value="([^"]*)"', text)
        session = re.search(r'name="SSID" value="([^"]*)"', text)
        status, headers, body = other(form={"page": "DBRecordEdit", "CSRFTicket": ticket.group(1) if ticket else "",
                                            "rw": "in", "DID": str(did), "RID": str(r2),
                                            "SSID": session.group(1) if session else "", f["String"]: "stolen"})
        road.expect(headers.get("X-Torvik-Error") == "13720" and "13720" in body.decode("cp932", "replace"),
                    "the second session's save was not refused with 13720 (%r)" % headers.get("X-Torvik-Error"))
    fill(road, {f["Text"]: "edited while locked"})
    road.submit("#tv_recordform")
    shown = cells(road, "#tv_record")
    road.expect(shown.get("record-value-%d-%d" % (fid["String"], r2)) == HOSTILE and
                shown.get("record-value-%d-%d" % (fid["Text"], r2)) == "edited while locked",
                "the lock holder's save: %r" % shown)
    road.record("record-saved-by-lock-holder")

    # 8. A POST without "CSRFTicket" changes nothing: not the record, not its existence.
    for form in ({"page": "DBRecordEdit", "rw": "in", "DID": str(did), "RID": str(r3), f["String"]: "forged"},
                 {"page": "DBRecordDelete", "rw": "in", "DID": str(did), "RID": str(r3)}):
        road.page.send("Runtime.evaluate", {"expression": """fetch(location.pathname, {method: 'POST',
              credentials: 'same-origin', body: new URLSearchParams(%s)})""" % json.dumps(form), "awaitPromise": True})
    road.open("page=DBRecord&DID=%d&RID=%d" % (did, r3))
    road.expect(cells(road, "#tv_record").get("record-value-%d-%d" % (fid["String"], r3)) == "A & B",
                "a POST without a ticket changed or deleted record %d" % r3)

    # 9. Deleting after the confirmation: the confirmation page deletes nothing by itself.
    click(road, "#tv_delete")
    road.expect(road.page.evaluate("!!document.querySelector('#tv_confirm')"), "no confirmation asked")
    road.record("record-delete-confirm")
    road.open("page=DBView&DID=%d" % did)
    road.expect(r3 in listed(road), "the confirmation page deleted the record")
    road.open("page=DBRecordDelete&DID=%d&RID=%d" % (did, r3))
    road.submit("#tv_deleteform")
    road.expect(road.page.evaluate("!!document.querySelector('#tv_done')") and r3 not in listed(road),
                "record %d was not deleted: %r" % (r3, listed(road)))
    road.record("record-deleted")
    road.open("page=DBRecord&DID=%d&RID=%d" % (did, r3))
    road.expect(road.page.evaluate("!!document.querySelector('.tv-error')"), "the deleted record still opens")

    # 10. A form saves once. A double click on 保存: the first click's POST reaches the program,
    # then the second sends the same form; one record is made and the page shows it, saying that
    # the second sending saved nothing. Back and a reload after the save send nothing again.
    def made(word):
        road.open("page=DBSearchResult&DID=%d&Text=%s" % (did, word))
        return listed(road)

    road.open("page=DBRecordEdit&DID=%d" % did)
    fill(road, {f["String"]: "doubleclick", f["Number"]: "7"})
    first = road.page.send("Runtime.evaluate", {"expression": """fetch(location.pathname, {method: 'POST',
          credentials: 'same-origin', redirect: 'manual', body: new FormData(document.querySelector('#tv_recordform'))})
          .then(r => r.type)""", "awaitPromise": True, "returnByValue": True})
    road.expect(first.get("result", {}).get("value") == "opaqueredirect", "the first click was not saved: %r" % first)
    click(road, "#tv_save")
    number = road.page.evaluate("(document.querySelector('#tv_rnumber') || {}).innerText")
    road.record("record-saved-once")
    road.expect(road.page.evaluate("!!document.querySelector('#tv_resent') && !document.querySelector('#tv_done')"),
                "the second click is not told that it saved nothing: %r" % road.text()[:300])
    road.expect(number and made("doubleclick") == [int(number)],
                "a double click made %r (the page shows %r)" % (made("doubleclick"), number))
    road.open("page=DBRecordEdit&DID=%d" % did)
    fill(road, {f["String"]: "backagain", f["Number"]: "8"})
    road.submit("#tv_recordform")
    road.page.evaluate("history.back()")
    time.sleep(0.3)
    road.wait_loaded()
    road.page.evaluate("location.reload()")
    time.sleep(0.3)
    road.wait_loaded()
    road.record("record-form-after-back")
    road.expect(len(made("backagain")) == 1, "Back and a reload after a save made %r" % made("backagain"))

    # 11. The String field's type changed to Number: its texts would become numbers, so the page
    # says how many and shows the first (markup as text); saved without the confirmation ticked,
    # nothing changes.
    road.open("page=DBRecord&DID=%d&RID=%d" % (did, r1))
    title = cells(road, "#tv_record").get("record-value-%d-%d" % (fid["String"], r1))
    road.open("page=DBFieldEdit&DID=%d&FID=%d" % (did, fid["String"]))
    act = """(() => { const s = document.querySelector('#tv_type');
                      s.value = 'Number'; s.dispatchEvent(new Event('change')); })()"""
    road.page.evaluate(act)
    time.sleep(0.3)
    road.wait_loaded()
    count = road.page.evaluate("(document.querySelector('#tv_losscount') || {}).innerText")
    rows = road.page.evaluate("""[...document.querySelectorAll('#tv_losses tr')].slice(1)
        .map(r => [...r.cells].map(c => c.innerText))""")
    road.record("field-type-change-asks")
    road.expect(count and int(count) >= 3 and rows and rows[0] == [str(r1), title] and [str(r2), HOSTILE] in rows
                and road.page.evaluate("!window.__pwned"),
                "the type change does not show what it loses: %r %r" % (count, rows))
    click(road, "#tv_save")
    road.expect(road.page.evaluate("!!document.querySelector('#tv_typeloss')"), "the unconfirmed change was not held")
    road.open("page=DBFieldList&DID=%d" % did)
    kinds = road.page.evaluate("""Object.fromEntries([...document.querySelectorAll('tr[data-type]')]
        .map(r => [r.querySelector('.tv-fid').innerText, r.dataset.type]))""")
    road.expect(kinds.get(f["String"]) == "String", "the unconfirmed change changed the field: %r" % kinds.get(f["String"]))
    road.open("page=DBRecord&DID=%d&RID=%d" % (did, r1))
    road.expect(title and cells(road, "#tv_record").get("record-value-%d-%d" % (fid["String"], r1)) == title,
                "the unconfirmed change changed a value")


def login(road, account, password):
    road.open("page=DBLogin")
    road.page.evaluate("""document.querySelector('#tv_account').value = %s;
                          document.querySelector('#tv_password').value = %s;""" % (json.dumps(account), json.dumps(password)))
    road.submit("form.tv-form")
    road.expect(account in road.text(), "the login failed: %r" % road.text()[:300])


def as_other(road, owner, other, pages):
    """pages(road) walked by other (account, password) in a browser of his own: without the
    cookies this one holds (the administrator's among them), which come back after, with
    owner's login."""
    kept = [{k: c[k] for k in ("name", "value", "domain", "path", "secure", "httpOnly") if k in c}
            for c in road.page.send("Network.getAllCookies")["cookies"]]
    road.page.send("Network.clearBrowserCookies")
    login(road, *other)
    pages(road)
    road.page.send("Network.clearBrowserCookies")
    road.page.send("Network.setCookies", {"cookies": kept})
    road.open("page=DBIndex")
    road.expect(owner[0] in road.text(), "the browser's own login did not come back: %r" % road.text()[:200])


def main():
    # The road's driver imports this stage, so its driver is taken only when the stage runs alone.
    from field_pages_http import Visitor, install
    from ui_road_browser import drive
    from ui_road_fields import design_over_http
    base, out, account, password, second_account, second_password = sys.argv[1:7]
    install(base, [(account, password), (second_account, second_password)])
    owner = Visitor(base)
    owner.login(account, password)
    library = dict(design_over_http(owner), second=(second_account, second_password))

    def walker(road):
        login(road, account, password)
        walk_records(road, library)
    return drive(base, out, "ui-road-records-", walker)


if __name__ == "__main__":
    sys.exit(main())
