"""The field and relation pages over HTTP, where a browser adds nothing: who may open and post
them, what a refused setting leaves behind, and that each form, sent back as it is shown, keeps
what is stored.

    field_pages_http.py BASE_URL OWNER PASSWORD OTHER PASSWORD

BASE_URL is lighttpd's root (the program answers at BASE_URL/db) on an empty program directory,
set up here through the pages (install): guests turned away, OWNER, who creates the libraries,
and OTHER, a second user who is no manager of them. Prints "ok" and exits
0, or prints what failed and exits 1.
"""
import html.parser
import http.cookiejar
import re
import sys
import urllib.error
import urllib.parse
import urllib.request

failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)


def verdict(ok="ok"):
    """What a test's main returns: 1 after printing every failure, else 0 after printing ok."""
    print("\n".join(failures) if failures else ok)
    return 1 if failures else 0


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


class Visitor:
    """One browser's cookies; answers carry the status, the Location, the error header, the text, the
    content type and the bytes as sent."""

    def __init__(self, base):
        self.base = base + "/db"
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()),
                                                  NoRedirect)

    def request(self, query=None, fields=None):
        """fields: (name, value) pairs; a list value sends its name once for each of its values,
        as a group of boxes does. A lone surrogate ("\\udc88") sends that byte as it stands."""
        data = None
        if fields is not None:
            data = urllib.parse.urlencode([(k, str(one).encode("cp932", "surrogateescape")) for k, v in fields
                                           for one in (v if isinstance(v, list) else [v])]).encode()
        url = self.base + ("?" + query if query else "")
        try:
            response = self.opener.open(urllib.request.Request(url, data=data))
        except urllib.error.HTTPError as error:
            response = error
        raw = response.read()
        return {"status": response.status, "location": response.headers.get("Location", ""),
                "error": response.headers.get("X-Torvik-Error", ""), "text": raw.decode("cp932", "replace"),
                "type": response.headers.get("Content-Type", ""), "raw": raw}

    def get(self, query):
        return self.request(query)

    def post(self, fields):
        return self.request(None, list(fields.items()) if isinstance(fields, dict) else fields)

    def open(self, fields):
        """Posts a record's open button (fields) and follows where it leads: the edit form, under
        the lock the post took, reached by a GET."""
        answer = self.post(fields)
        if answer["location"]:
            answer = self.get(answer["location"].split("?", 1)[1])
        return answer

    def ticket(self):
        # The ticket lasts as long as the session, so it is asked for once, of a page that every
        # visitor may see (a guest may not create libraries).
        if not getattr(self, "_ticket", ""):
            found = re.search(r'name="CSRFTicket" value="([^"]*)"', self.get("page=DBLibrarySearch")["text"])
            self._ticket = found.group(1) if found else ""
        return self._ticket

    def login(self, account, password):
        found = re.search(r'name="CSRFTicket" value="([^"]*)"', self.get("page=DBLogin")["text"])
        self.post({"page": "DBIndex", "_System": "Login", "_Login": "1", "_Account": account, "Password": password,
                   "CSRFTicket": found.group(1) if found else ""})


def code_of(answer):
    """The error number of an answer: its header, else the number on a warning page."""
    found = re.search(r'<p class="code">[^<]*?(\d+)</p>', answer["text"])
    return answer["error"] or (found.group(1) if found else "")


def number_in(location, name):
    found = re.search(r"[?&]%s=(\d+)" % name, location)
    return int(found.group(1)) if found else None


class FormReader(html.parser.HTMLParser):
    """The controls of one form as a browser would send them: checked boxes only, the selected
    option of each list (else its first), the texts of inputs and text areas."""

    def __init__(self, form_id):
        super().__init__(convert_charrefs=True)
        self.form_id, self.inside, self.fields = form_id, False, []
        self.select = self.textarea = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form":
            self.inside = a.get("id") == self.form_id
        if not self.inside:
            return
        if tag == "input" and a.get("name"):
            kind = a.get("type", "text").lower()
            if kind in ("checkbox", "radio") and "checked" not in a:
                return
            if kind != "submit":
                self.fields.append([a["name"], a.get("value", "")])
        elif tag == "select":
            self.select = {"name": a.get("name"), "first": None, "chosen": None}
        elif tag == "option" and self.select is not None:
            value = a.get("value", "")
            if self.select["first"] is None:
                self.select["first"] = value
            if "selected" in a:
                self.select["chosen"] = value
        elif tag == "textarea":
            self.textarea = [a.get("name"), ""]

    def handle_data(self, data):
        if self.textarea is not None:
            self.textarea[1] += data

    def handle_endtag(self, tag):
        if tag == "form":
            self.inside = False
        elif tag == "select" and self.select is not None:
            chosen = self.select["chosen"] if self.select["chosen"] is not None else self.select["first"]
            if self.select["name"] and chosen is not None:
                self.fields.append([self.select["name"], chosen])
            self.select = None
        elif tag == "textarea" and self.textarea is not None:
            self.fields.append(self.textarea)
            self.textarea = None


def form_fields(text, form_id):
    reader = FormReader(form_id)
    reader.feed(text)
    return reader.fields


def install(base, users, guests=False, admin=None):
    """Sets up a fresh installation through its pages, as its administrator would: the first
    visit's form (the administrator's password "kanri-pw", guests let in or not), then each user
    of users, [(account, password)], on the users page. Returns the administrator's Visitor
    (admin when given), logged in."""
    admin = admin or Visitor(base)
    form = form_fields(admin.get("page=DBIndex")["text"], "tv_firstform")
    if not form:
        raise SystemExit("the first visit does not show the administrator's password form")
    values = {"Password": "kanri-pw", "Retype": "kanri-pw", "DenyAnonymous": "0" if guests else "1"}
    answer = admin.post([[name, values.get(name, value)] for name, value in form])
    if "first=1" not in answer["location"]:
        raise SystemExit("the administrator's password was not set: %r" % (code_of(answer) or answer["text"][:300]))
    for account, password in users:
        form = dict(form_fields(admin.get("page=DBAdminUserEdit")["text"], "tv_userform"))
        form.update({"Name": account, "Account": account, "Password": password, "Retype": password})
        answer = admin.post(form)
        if "added=" not in answer["location"]:
            raise SystemExit("user %r not added: %r" % (account, code_of(answer) or answer["text"][:300]))
    return admin


def settings_shown(fields):
    """The form's controls without the draft key, which every showing draws anew."""
    return [f for f in fields if f[0] != "SSID"]


def field_rows(text):
    """(field id, type, name, settings summary) of every row of the field list."""
    rows = []
    for match in re.finditer(r'<tr data-type="([^"]*)">(.*?)</tr>', text, re.S):
        cells = dict(re.findall(r'<td class="tv-(fid|fieldname|settings)">(.*?)</td>', match.group(2), re.S))
        rows.append((int(cells["fid"]), match.group(1), cells["fieldname"], cells["settings"]))
    return rows


def create_library(owner, name, fields, memo="", folder=0):
    form = {"page": "DBDatabaseAdd", "CSRFTicket": owner.ticket(), "rw": "di", "Cols": len(fields), "Name": name,
            "Memo": memo, "ID": folder}
    # The creator is the library's manager, as the form of a logged-in user says; a guest's form
    # makes everybody the manager.
    shown = owner.get("page=DBDatabaseAdd")
    manager = re.search(r'<input type="hidden" name="(\d+|All)" value="15">', shown["text"])
    if manager is None:
        raise SystemExit("the library form names no manager: %r" % (code_of(shown) or shown["text"][:300]))
    form[manager.group(1)] = "15"
    for n, (field_name, field_type) in enumerate(fields, 1):
        form["Name%d" % n], form["Type%d" % n] = field_name, field_type
    answer = owner.post(form)
    did = number_in(answer["location"], "added")
    if did is None:
        raise SystemExit("library %r not created: %r" % (name, answer["error"] or answer["text"][:300]))
    return did


MOMENT_PARTS = ("Year", "Month", "Day", "Hour", "Minute", "Second")


def typed_moments(names, typed):
    """typed ({name: text}) as the record form whose input names are names takes it: a date or
    time given in its parts ("7.Year", "7.Month", ... "7.Minute") is typed into the field's one
    text box ("Text7", as "2024/3/4 9:05") where the form shows that box instead of the lists."""
    names = set(names)
    out, parts = {}, {}
    for name, value in typed.items():
        fid, _, part = str(name).partition(".")
        if part in MOMENT_PARTS and name not in names and "Text" + fid in names:
            parts.setdefault(fid, {})[part] = str(value)
        else:
            out[name] = value
    for fid, got in parts.items():
        day = "/".join(got.get(p, "") for p in MOMENT_PARTS[:3]) if "Year" in got else ""
        clock = ":".join([got.get("Hour", "")] + ["%02d" % int(got[p]) for p in MOMENT_PARTS[4:] if got.get(p, "")]) \
            if "Hour" in got else ""
        out["Text" + fid] = " ".join(t for t in (day, clock) if t.strip("/:"))
    return out


def add_record(visitor, did, values, shown=None):
    """A record added through the library's form as shown (shown: that form's fields, when many
    records are added through one showing), with values ({field id: text}) typed in; (its number
    or None, the answer)."""
    fields = shown or form_fields(visitor.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
    typed = typed_moments([name for name, _ in fields], {str(fid): value for fid, value in values.items()})
    if shown:
        # A form saves once: each record more takes the form key of a new showing.
        fresh = dict(form_fields(visitor.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform"))
        fields = [[name, fresh.get("SSID", value) if name == "SSID" else value] for name, value in shown]
    answer = visitor.post([[name, typed.get(name, value)] for name, value in fields])
    return number_in(answer["location"], "RID"), answer


def add_field(owner, did, settings):
    form = {"page": "DBFieldEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did}
    form.update(settings)
    return owner.post(form)


def said_alike(form, listed, what):
    """The field list says a field's settings in the words its form shows: the caption of each
    chosen option, the label of each checked box, and each number or text as the form shows it
    after its label; never a stored code in place of its caption."""
    words = []
    for name, value, caption in re.findall(r'<select name="(Minus|ViewFormat|Unit|UnitPos)"[^>]*>(?:.(?!</select>))*?'
                                           r'<option value="([^"]+)" selected>([^\r\n<]*)', form, re.S):
        words.append(caption)
        if re.search("[A-Za-z]{2}", value):
            expect(value not in listed, "%s: the list shows the stored %s %r: %r" % (what, name, value, listed))
    for box, label in re.findall(r'<input type="(?:checkbox|radio)" name="(?:Necessary|NotReuse|Sort|Alias|OtherWindow|'
                                 r'Comma|Second|Current|Text|Thumbnail|CalcType|RoundDown|Default|RichEdit)" id="([^"]*)" '
                                 r'value="[^"]*" checked><label for="\1"[^>]*>([^<]*)</label>', form):
        words.append(label)
    for name, label, value in re.findall(r'<label for="tv_(min|max|size|maxlength|cols|rows|decimal|start|prefix|suffix)">'
                                         r'([^<]*)</label></th><td><input type="text" name="[^"]*" id="[^"]*" size="\d+" '
                                         r'value="([^"]+)">', form):
        if value != "0":
            words.append("%s=%s" % (label, value))
    missing = [w for w in words if w not in listed]
    expect(not missing, "%s: the list does not say %r: %r" % (what, missing, listed))


def roundtrip(owner, did, fid, what):
    """Sends the change form of field fid back as it is shown: the field must stay as listed and
    the form must show the same values again."""
    listed = {row[0]: row for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])}
    shown = owner.get("page=DBFieldEdit&DID=%d&FID=%d" % (did, fid))["text"]
    said_alike(shown, listed.get(fid, (0, "", "", ""))[3], what)
    answer = owner.post(form_fields(shown, "tv_fieldform"))
    expect(number_in(answer["location"], "modified") == fid,
           "%s: the unchanged form was refused: %r" % (what, code_of(answer) or answer["text"][:300]))
    again = {row[0]: row for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])}
    expect(again.get(fid) == listed.get(fid),
           "%s: the unchanged form changed the field: %r -> %r" % (what, listed.get(fid), again.get(fid)))
    expect(settings_shown(form_fields(owner.get("page=DBFieldEdit&DID=%d&FID=%d" % (did, fid))["text"], "tv_fieldform")) ==
           settings_shown(form_fields(shown, "tv_fieldform")), "%s: the form shows other values after saving" % what)


def rich_text(owner, did, rich, plain):
    """A Text field made rich on the field form: the form shows the box ticked (the plain one's
    not), and the record form lets the text be saved as markup, which the sanitizer cleans and the
    form shows again as markup, still marked so."""
    for fid, ticked in ((rich, True), (plain, False)):
        shown = owner.get("page=DBFieldEdit&DID=%d&FID=%d" % (did, fid))["text"]
        box = re.search(r'<input type="checkbox" name="RichEdit" id="tv_richedit" value="1"( checked)?>', shown)
        expect(box is not None and bool(box.group(1)) == ticked,
               "field %d: the form's rich-text box is %r" % (fid, box and box.group(0)))
    form = owner.get("page=DBRecordEdit&DID=%d" % did)["text"]
    expect('name="EditMode%d"' % rich in form and 'name="EditMode%d"' % plain not in form,
           "the record form marks the rich field only: %r" % re.findall(r'name="EditMode\d+"[^>]*>', form))
    fields = [[k, v] for k, v in form_fields(form, "tv_recordform") if k != "EditMode%d" % rich]
    fields += [["EditMode%d" % rich, "1"]]
    typed = {str(rich): "<b>bold</b><script>alert(1)</script>", str(plain): "<b>as typed</b>"}
    answer = owner.post([[k, typed.get(k, v)] for k, v in fields])
    rid = number_in(answer["location"], "RID")
    expect(rid is not None, "the record with rich text was not saved: %r" % (code_of(answer) or answer["text"][:300]))
    opened = owner.open({"page": "DBRecordEdit", "CSRFTicket": owner.ticket(), "DID": did, "RID": rid or 0, "Open": "1"})
    text = opened["text"]
    area = re.search(r'<textarea name=%d [^>]*>(.*?)</textarea><br><input type=checkbox name="EditMode%d" [^>]*value="1"( checked)?'
                     % (rich, rich), text, re.S)
    expect(area is not None and "&lt;b&gt;bold&lt;/b&gt;" in area.group(1) and "script" not in area.group(1)
           and area.group(2), "the rich text comes back as %r" % (area and area.group(0)))
    kept = re.search(r'<textarea name=%d [^>]*>(.*?)</textarea>' % plain, text, re.S)
    expect(kept is not None and kept.group(1) == "&lt;b&gt;as typed&lt;/b&gt;",
           "the plain field's text comes back as %r" % (kept and kept.group(1)))


def placement(owner, did):
    answer = owner.post([[n, "placed" if n == "Name" else v]
                         for n, v in form_fields(owner.get("page=DBViewList&DID=%d" % did)["text"], "vl_addform")] +
                        [["op", "add"]])
    vid = number_in(answer["location"], "VID")
    answer = owner.post([[n, "placed" if n == "Name" else v]
                         for n, v in form_fields(owner.get("page=DBFormViewList&DID=%d" % did)["text"], "fl_addform")])
    fvid = number_in(answer["location"], "FVID")
    if vid is None or fvid is None:
        expect(False, "no view (%r) or form view (%r) to place fields in" % (vid, fvid))
        return

    def places(fid):
        view = owner.get("page=DBViewEdit&DID=%d&VID=%d" % (did, vid))["text"]
        form = owner.get("page=DBFormViewEdit&DID=%d&FVID=%d" % (did, fvid))["text"]
        return ('id="ve_column%d"' % fid in view, 'id="fe_entry%d"' % fid in form)

    shown = form_fields(owner.get("page=DBFieldEdit&DID=%d" % did)["text"], "tv_fieldform")
    ticked = [[n, v] for n, v in shown if n != "Name"] + [["Name", "placed"], ["AVID", str(vid)], ["AFVID", str(fvid)]]
    placed = number_in(owner.post(ticked)["location"], "added")
    expect(placed is not None and places(placed) == (True, True),
           "a new field ticked for the view and the form view shows in %r" % (places(placed or 0),))
    # Sent back as shown, the field stays where it is; ticked to be taken out, it leaves both.
    shown = form_fields(owner.get("page=DBFieldEdit&DID=%d&FID=%d" % (did, placed or 0))["text"], "tv_fieldform")
    owner.post(shown)
    expect(places(placed or 0) == (True, True), "the unchanged form moved the field: %r" % (places(placed or 0),))
    owner.post(shown + [["RVID", str(vid)], ["RFVID", str(fvid)]])
    expect(places(placed or 0) == (False, False), "a field ticked to be taken out still shows in %r" % (places(placed or 0),))
    # A field added without a tick joins neither.
    plain = form_fields(owner.get("page=DBFieldEdit&DID=%d" % did)["text"], "tv_fieldform")
    alone = number_in(owner.post([[n, "alone" if n == "Name" else v] for n, v in plain])["location"], "added")
    expect(alone is not None and places(alone) == (False, False), "an unticked field shows in %r" % (places(alone or 0),))


def new_library_defaults(owner, *accounts):
    """A library made on the form sorts by every field that can sort, and its User fields, like a
    User field added later on the field form, offer every user."""
    did = create_library(owner, "defaults", [("title", "String"), ("note", "Text"), ("who", "User"), ("due", "Date")])
    sorted_by = {row[2]: "[\u4e26\u3079\u66ff\u3048\u306b\u4f7f\u3046]" in row[3]
                 for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])}
    expect(sorted_by == {"title": True, "note": False, "who": True, "due": True},
           "a new library's fields sort as %r" % sorted_by)
    who = field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])[2][0]
    shown = owner.get("page=DBRecordEdit&DID=%d" % did)["text"]
    select = re.search(r'<select name=%d [^>]*>(.*?)</select>' % who, shown, re.S)
    offered = re.findall(r'<option value="([^"]*)"', select.group(1)) if select else None
    expect(offered is not None and all(a in offered for a in accounts),
           "the new User field offers %r, not every user %r" % (offered, accounts))

    def ticked(text):
        return sorted(re.findall(r'name="UID" id="tv_uid\d+" value="(\d+)" checked', text))

    everybody = ticked(owner.get("page=DBFieldEdit&DID=%d&Type=User" % did)["text"])
    expect(len(everybody) == len(accounts), "a new User field's form ticks %r" % everybody)
    # Turned into a User field on the form of another type, the list is everybody as well.
    form = dict(form_fields(owner.get("page=DBFieldEdit&DID=%d" % did)["text"], "tv_fieldform"))
    expect('checked' in owner.get("page=DBFieldEdit&DID=%d" % did)["text"].split('id="tv_sort"')[1][:40],
           "a new field's form does not offer sorting ticked")
    form.update({"Type": "User", "Redraw": "1", "Name": "owner"})
    answer = owner.post(form)
    redrawn = owner.get(answer["location"].split("?", 1)[1]) if "?" in answer["location"] else {"text": ""}
    expect(ticked(redrawn["text"]) == everybody, "the redrawn User field ticks %r" % ticked(redrawn["text"]))


def type_change_confirmed(owner):
    """A type change that would lose values: the field page shows how many and the first of them,
    and nothing changes until the change is confirmed there; a change that loses nothing goes at
    once."""
    names = ["\u682a\u5f0f\u4f1a\u793e\u30bd\u80fd\u8868\u793a", "1200", "\u3231\u6771\u4eac\u5546\u4e8b", ""]
    did = create_library(owner, "companies", [("company", "String"), ("code", "String")])
    company, code = [row[0] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])]
    rids = []
    for n, name in enumerate(names):
        rid, answer = add_record(owner, did, {company: name, code: str(10 * (n + 1))})
        expect(rid is not None, "record %r not added: %r" % (name, code_of(answer)))
        rids.append(rid)

    def change(fid, settings):
        shown = form_fields(owner.get("page=DBFieldEdit&DID=%d&FID=%d" % (did, fid))["text"], "tv_fieldform")
        return owner.post([[k, settings.get(k, v)] for k, v in shown] +
                          [[k, v] for k, v in settings.items() if k not in dict(shown)])

    def types():
        return {row[0]: row[1] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])}

    answer = change(code, {"Type": "Number"})
    expect(number_in(answer["location"], "modified") == code, "a change losing nothing was held: %r" %
           (answer["location"] or code_of(answer)))
    expect(types()[code] == "Number", "the code field is not a number")

    answer = change(company, {"Type": "Number"})
    expect("DR=1" in answer["location"] and "modified=" not in answer["location"],
           "a change losing two names went without asking: %r" % (answer["location"] or code_of(answer)))
    asked = owner.get(answer["location"].split("?", 1)[-1])["text"]
    count = re.search(r'<span id="tv_losscount">(\d+)</span>', asked)
    shown = re.findall(r'<td class="tv-lossrecord">(\d+)</td><td class="tv-lossvalue">([^<]*)</td>', asked)
    expect(count is not None and count.group(1) == "2", "the page does not say two values are lost: %r" %
           (count and count.group(1)))
    expect(shown == [(str(rids[0]), names[0]), (str(rids[2]), names[2])], "the lost values shown: %r" % shown)
    expect(types()[company] == "String", "the company field changed before it was confirmed")
    for rid, name in zip(rids, names[:3]):
        expect(name in owner.get("page=DBRecord&DID=%d&RID=%d" % (did, rid))["text"], "record %d lost %r" % (rid, name))

    # Sent again as shown, without the box ticked, it still waits; ticked, it goes.
    form = form_fields(asked, "tv_fieldform")
    expect("ConfirmType" not in dict(form) and 'id="tv_confirmtype"' in asked, "the page offers no confirmation")
    answer = owner.post(form)
    expect("modified=" not in answer["location"], "the change went unconfirmed: %r" % answer["location"])
    expect(types()[company] == "String", "the company field changed unconfirmed")
    answer = owner.post(form + [["ConfirmType", "Number"]])
    expect(number_in(answer["location"], "modified") == company, "the confirmed change was refused: %r" %
           (answer["location"] or code_of(answer)))
    expect(types()[company] == "Number", "the confirmed change did not change the type")
    expect(names[0] not in owner.get("page=DBRecord&DID=%d&RID=%d" % (did, rids[0]))["text"],
           "the confirmed change kept the text")


def saved_once(owner, did, subject):
    """A record form saves once: sent twice (a double click, a retry, Back and send) the second
    sending makes no second record and changes nothing, even when its values were changed in
    between; it shows the record the first saved, saying that the second sending was not saved
    (not that it was). A new showing saves anew."""
    saved_words = "レコードを保存しました。"
    resent_words = "このフォームは最初に送られたときに保存されています。もう一度送られた内容は保存していません。"

    def numbers():
        text = owner.get("page=DBView&DID=%d" % did)["text"]
        return sorted(int(n) for n in re.findall(r'<td class="tv-rnumber"><a [^>]*>(\d+)</a>', text))

    def notices(answer):
        text = owner.get(answer["location"].partition("?")[2])["text"] if answer["location"] else ""
        return [name for name, words in (("saved", saved_words), ("resent", resent_words)) if words in text]

    added = []
    # (what, edits the record the first row added, the text sent first, the text sent again)
    for what, edit, once, again_text in (("an add form sent again as it was", False, "sent once", "sent once"),
                                         ("an add form sent again changed", False, "kept first", "dropped second"),
                                         ("an edit form sent again changed", True, "edited", "edited again")):
        before = numbers()
        if edit:
            shown = owner.get("page=DBRecordEdit&DID=%d&RID=%d" % (did, added[0]))["text"]
            form = form_fields(owner.open(form_fields(shown, "tv_openform"))["text"], "tv_recordform")
        else:
            form = form_fields(owner.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
        first, again = [owner.post([[name, text if name == str(subject) else value] for name, value in form])
                        for text in (once, again_text)]
        rid = number_in(first["location"], "RID")
        expect(rid is not None and number_in(again["location"], "RID") == rid,
               "%s: %r, then %r" % (what, first["location"] or code_of(first), again["location"] or code_of(again)))
        expect("saved=1" in first["location"] and notices(first) == ["saved"],
               "%s: the first sending says %r (%r)" % (what, notices(first), first["location"]))
        expect("resent=1" in again["location"] and "saved=1" not in again["location"] and notices(again) == ["resent"],
               "%s: the second sending says %r (%r)" % (what, notices(again), again["location"]))
        expect(numbers() == sorted(before + ([] if edit else [rid])),
               "%s: made %r" % (what, sorted(set(numbers()) - set(before))))
        shown = owner.get("page=DBRecord&DID=%d&RID=%d" % (did, rid or 0))["text"]
        expect(once in shown and (again_text == once or again_text not in shown),
               "%s: the record holds %r" % (what, re.findall(r"sent once|kept first|dropped second|edited(?: again)?", shown)))
        added += [] if edit else [rid]

    rid2, answer = add_record(owner, did, {subject: "twice"})
    expect(rid2 is not None and rid2 not in added, "a new showing did not save a new record: %r" % code_of(answer))


def main():
    base, account, password, other_account, other_password = sys.argv[1:6]
    install(base, [(account, password), (other_account, other_password)])
    owner, other, guest = Visitor(base), Visitor(base), Visitor(base)
    owner.login(account, password)
    other.login(other_account, other_password)

    related = create_library(owner, "second", [("code", "String"), ("company", "String"), ("done", "Boolean"),
                                               ("when", "Date")])
    did = create_library(owner, "main", [("subject", "String"), ("copy", "String")])
    rows = field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])
    subject, copy = rows[0][0], rows[1][0]
    related_rows = field_rows(owner.get("page=DBFieldList&DID=%d" % related)["text"])
    code, company = related_rows[0][0], related_rows[1][0]
    done, when = related_rows[2][0], related_rows[3][0]
    relation = owner.post({"page": "DBRelationEdit", "CSRFTicket": owner.ticket(), "rw": "in", "DID": did,
                           "RDID": related, "Name": "to second", "FID": subject, "RFID": code, "ShowLinkRL": "1",
                           "Count": "1", "lfid1": copy, "rlfid1": company})
    rlid = number_in(relation["location"], "related")
    expect(rlid is not None, "relation not added: %r" % (relation["error"] or relation["text"][:300]))

    # The relation the other way, to the library that comes after: its form offers both libraries'
    # fields, and it is made and deleted as the first one.
    back = form_fields(owner.get("page=DBRelationEdit&DID=%d&RDID=%d" % (related, did))["text"], "tv_relationform")
    expect(["FID", str(code)] in back and ["RFID", str(subject)] in back, "the form the other way: %r" % back)
    answer = owner.post([[name, "to main" if name == "Name" else value] for name, value in back])
    back_id = number_in(answer["location"], "related")
    expect(back_id is not None, "relation the other way not added: %r" % code_of(answer))
    query = "page=DBRelationEdit&DID=%d&RLID=%d&Confirm=1" % (related, back_id or 0)
    answer = owner.post(form_fields(owner.get(query)["text"], "tv_deleteform"))
    expect("related=1" in answer["location"], "relation the other way not deleted: %r" % code_of(answer))

    # Who may open the pages: a guest is sent to the login page, a user who does not manage the
    # library gets 13776, its manager the page itself.
    pages = ["page=DBFieldList&DID=%d" % did, "page=DBFieldEdit&DID=%d" % did,
             "page=DBFieldEdit&DID=%d&FID=%d" % (did, subject), "page=DBFieldDelete&DID=%d&FID=%d" % (did, subject),
             "page=DBRelationEdit&DID=%d" % did, "page=DBRelationEdit&DID=%d&RLID=%d" % (did, rlid or 0)]
    for query in pages:
        shown = guest.get(query)
        expect('name="_Account"' in shown["text"] and "tv_fieldform" not in shown["text"],
               "%s: a guest was not sent to the login page" % query)
        shown = other.get(query)
        expect(code_of(shown) == "13776" and "CSRFTicket" not in shown["text"],
               "%s: a user who is no manager got %r" % (query, code_of(shown) or shown["text"][:200]))
        shown = owner.get(query)
        expect(shown["status"] == 200 and shown["error"] == "" and "<h1>" in shown["text"],
               "%s: the manager got %r" % (query, shown["error"] or shown["text"][:200]))

    # Their POSTs change nothing, even with a ticket of their own.
    before = field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])
    forged = [
        {"page": "DBFieldEdit", "rw": "in", "DID": did, "Type": "String", "Name": "forged"},
        {"page": "DBFieldEdit", "rw": "in", "DID": did, "FID": subject, "Type": "Number", "Name": "forged"},
        {"page": "DBFieldDelete", "rw": "in", "DID": did, "FID": copy},
        {"page": "DBRelationEdit", "rw": "in", "DID": did, "RLID": rlid, "Delete": "1"},
    ]
    for form in forged:
        for who, visitor in (("guest", guest), ("other user", other)):
            answer = visitor.post(dict(form, CSRFTicket=visitor.ticket()))
            expect(answer["location"] == "", "%s: %s was redirected as if it had worked" % (form, who))
    after = field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])
    expect(after == before, "forged POSTs changed the fields: %r" % after)
    expect("to second" in owner.get("page=DBFieldList&DID=%d" % did)["text"], "a forged POST deleted the relation")

    # A refused setting shows its error and leaves the library as it was.
    refused = [
        ({"Type": "String", "Name": "subject"}, "13717"),
        ({"Type": "String", "Name": "  "}, "10204"),
        ({"Type": "Number", "Name": "n", "Min": "5", "Max": "1"}, None),
        ({"Type": "Radio", "Name": "r", "Options": "a\nb", "Default": "c"}, None),
        ({"Type": "TimeSpan", "Name": "t", "Unit": ""}, None),
        ({"Type": "Calc", "Name": "c", "CalcType": "Sum"}, None),
        ({"Type": "Relation", "Name": "rel", "RLID": "999", "RFID": company}, "501"),
        ({"Type": "Nothing", "Name": "x"}, "13702"),
    ]
    for settings, expected in refused:
        answer = add_field(owner, did, settings)
        expect(answer["location"] == "" and code_of(answer) != "" and (expected is None or code_of(answer) == expected),
               "%r: answered %r %r" % (settings, answer["location"], code_of(answer)))
    expect(field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"]) == before,
           "refused settings changed the fields")

    # Each field's change form, sent back as it is shown, keeps every stored setting.
    kept = [
        {"Type": "String", "Name": "s", "Size": "30", "MaxLength": "80", "Default": "x & <y>", "Necessary": "1",
         "Sort": "1", "NotReuse": "1"},
        {"Type": "Text", "Name": "t", "Cols": "40", "Rows": "3", "Default": "line one\nline two", "RichEdit": "1"},
        {"Type": "Text", "Name": "plain", "Rows": "2"},
        {"Type": "Number", "Name": "n", "Decimal": "2", "Min": "-10", "Max": "99.5", "Default": "1.25",
         "Unit": "kg", "UnitPos": "1", "Comma": "1", "Minus": "Triangle2"},
        {"Type": "URL", "Name": "u", "Size": "40", "Alias": "1", "DefaultAlias": "home", "OtherWindow": "1"},
        {"Type": "Boolean", "Name": "b", "Default": "1"},
        {"Type": "Radio", "Name": "r", "Options": "red\ngreen\nblue", "Default": "green"},
        {"Type": "Select", "Name": "sel", "Options": "one\ntwo", "Sort": "1"},
        {"Type": "Date", "Name": "d", "Current": "1", "Text": "1", "ViewFormat": "emddt"},
        {"Type": "Time", "Name": "tm", "Second": "1", "ViewFormat": "12jp"},
        {"Type": "DateTime", "Name": "dt", "Second": "1", "Text": "1", "ViewFormat": "12"},
        {"Type": "File", "Name": "f", "Ext": "txt;pdf"},
        {"Type": "Image", "Name": "i", "Ext": "png", "Thumbnail": "1", "Width": "64", "Height": "48"},
        {"Type": "Calc", "Name": "c", "CalcType": "Operation", "Operand1": "@n", "Operator": "Div", "Number2": "4",
         "Decimal": "1", "RoundDown": "1"},
        {"Type": "Calc", "Name": "c2", "CalcType": "Sum", "OFID": "@n", "Unit": "kg"},
        {"Type": "Numbering", "Name": "no", "Start": "100", "Prefix": "A-", "Suffix": "-Z"},
        {"Type": "TimeSpan", "Name": "ts", "Unit": "dh", "ViewFormat": "en", "DefaultDay": "1", "DefaultHour": "2"},
        {"Type": "TimeCalc", "Name": "tc", "CalcType": "Sum", "OFID": "@ts", "Unit": "hms"},
        {"Type": "TimeCalc", "Name": "since", "CalcType": "Operation", "Operand1": "@d", "Operator": "Minus",
         "Operand2": "date", "Const2.Year": "2024", "Const2.Month": "4", "Const2.Day": "9", "Unit": "d"},
        {"Type": "TimeCalc", "Name": "later", "CalcType": "Operation", "Operand1": "@dt", "Operator": "Plus",
         "Operand2": "timespan", "ConstDay2": "1", "ConstHour2": "2", "ConstMinute2": "3"},
        {"Type": "TimeCalc", "Name": "start", "CalcType": "Operation", "Operand1": "time", "Const1.Hour": "9",
         "Const1.Minute": "30", "Operator": "Plus", "Operand2": "@ts", "Second": "1"},
        {"Type": "TimeCalc", "Name": "due", "CalcType": "Operation", "Operand1": "@d", "Operator": "Plus",
         "Operand2": "datespan", "ConstYear2": "1", "ConstMonth2": "2", "ConstDay2": "3"},
        {"Type": "Relation", "Name": "rl", "RLID": rlid, "RFID": company},
        {"Type": "Number", "Name": "lookup", "LU": "1", "RLID": rlid, "RFID": code, "Decimal": "0"},
    ]
    ids = {}
    # The field made a lookup on the relation form goes through the same round first.
    roundtrip(owner, did, copy, "copy")
    for settings in kept:
        settings = {k: (ids[v[1:]] if isinstance(v, str) and v.startswith("@") else v) for k, v in settings.items()}
        answer = add_field(owner, did, settings)
        fid = number_in(answer["location"], "added")
        expect(fid is not None, "%s: not added: %r" % (settings["Type"], answer["error"] or answer["text"][:300]))
        if fid is None:
            continue
        ids[settings["Name"]] = fid
        roundtrip(owner, did, fid, settings["Type"])
    rich_text(owner, did, ids.get("t", 0), ids.get("plain", 0))
    listed = {row[2]: row[3] for row in field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])}
    for name in ("copy", "lookup", "rl"):
        expect("to second/" in listed.get(name, ""), "%s: the lookup is not listed: %r" % (name, listed.get(name)))

    # A new field's form offers as lookup sources only the fields whose values its type can take.
    for field_type, offered in (("Number", {code, company}), ("Boolean", {done}), ("Date", {when}),
                                ("Text", {code, company, when}), ("Relation", {code, company, done, when})):
        shown = owner.get("page=DBFieldEdit&DID=%d&Type=%s&RLID=%d" % (did, field_type, rlid or 0))["text"]
        select = re.search(r'<select name="RFID" id="tv_rfid">(.*?)</select>', shown, re.S)
        found = {int(v) for v in re.findall(r'<option value="(\d+)"', select.group(1))} if select else None
        expect(found == offered, "%s: lookup sources offered %r, not %r" % (field_type, found, offered))

    # The relation's change form, sent back as it is, keeps the relation and its lookup row.
    query = "page=DBRelationEdit&DID=%d&RLID=%d" % (did, rlid or 0)
    shown = form_fields(owner.get(query)["text"], "tv_relationform")
    expect(["lfid1", str(copy)] in shown and ["rlfid1", str(company)] in shown,
           "the change form does not show the lookup row: %r" % shown)
    answer = owner.post(shown)
    expect(number_in(answer["location"], "related") == rlid, "the unchanged relation form was refused: %r" % answer["error"])
    expect(form_fields(owner.get(query)["text"], "tv_relationform") == shown, "the relation changed when sent back")

    # The second library's key field deleted after its confirmation: the relation is listed as
    # one that cannot be used ("使用できません").
    answer = owner.post(form_fields(owner.get("page=DBFieldDelete&DID=%d&FID=%d" % (related, code))["text"], "tv_deleteform"))
    expect(number_in(answer["location"], "deleted") == 1, "the key field was not deleted: %r" % code_of(answer))
    state = re.findall(r'<td class="tv-relstate">([^<]*)</td>', owner.get("page=DBFieldList&DID=%d" % did)["text"])
    expect(state == ["\u4f7f\u7528\u3067\u304d\u307e\u305b\u3093(\u95a2\u9023\u5148\u306e\u30e9\u30a4\u30d6\u30e9\u30ea\u304b"
                     "\u9805\u76ee\u304c\u306a\u3044\u304b\u3001\u8aad\u3081\u307e\u305b\u3093)"],
           "relation without its key field: %r" % state)

    # The relation deleted after its confirmation: the fields that looked values up through it,
    # and the Relation field, stay without a lookup.
    answer = owner.post(form_fields(owner.get(query + "&Confirm=1")["text"], "tv_deleteform"))
    text = owner.get("page=DBFieldList&DID=%d" % did)["text"]
    expect(number_in(answer["location"], "related") == 1 and 'class="tv-rlid"' not in text,
           "the relation was not deleted: %r" % (code_of(answer) or answer["location"]))
    listed = {row[2]: row[3] for row in field_rows(text)}
    for name in ("copy", "lookup", "rl"):
        expect("to second/" not in listed.get(name, ""), "%s: still looks up: %r" % (name, listed.get(name)))
    roundtrip(owner, did, copy, "copy without its relation")

    # Where a field shows: a view and a form view made before the field name their columns, so
    # the field form puts a new field into those ticked and takes a field out of those ticked.
    placement(owner, did)
    type_change_confirmed(owner)
    saved_once(owner, did, subject)

    new_library_defaults(owner, account, other_account)

    return verdict()


if __name__ == "__main__":
    sys.exit(main())
