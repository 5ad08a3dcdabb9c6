"""The road's field stage: the logged-in user designs the libraries through the field pages.

walk_fields(road) creates through DBDatabaseAdd a second library (two colours in it, through
the record form once the record pages are there) and the main one; in the main library, reached
from the top page, it changes the field made with it and adds one field of each other type on
DBFieldEdit, each with its settings: the type is picked from the form's list, which redraws the
form for that type through the field draft (the name typed before must survive it), and after
saving, the field list must show the field with its type and a summary of its settings. Before
the Relation field, DBRelationEdit relates the colour choice to the second library's code. A
field is then deleted after the confirmation, and a POST without "CSRFTicket" adds none. Returns
{"did", "related_did", "fields": {type name: field id}, "names": {type name: field name},
"relation": {"field", "value", "shown"}} (the choice the record stage makes and the name it must
show through the relation).

design_over_http(owner) makes the same libraries with the same settings over HTTP, where the
record stage runs alone and the browser would only make it slower.
"""
import json
import re
import time

import field_pages_http as over_http

MAIN = "\u6848\u4ef6"  # "案件" (matters)
SECOND = "\u8272"  # "色" (colours), the library the relation reads
KEY, COLOUR = "\u30b3\u30fc\u30c9", "\u8272\u540d"  # "コード" (code), "色名" (colour name)
RELATION = "\u8272\u304b\u3089"  # "色から" (by colour)
USABLE = "\u4f7f\u7528\u3067\u304d\u307e\u3059"  # "使用できます": the relation can be used
SUBJECT = "\u4ef6\u540d"  # "件名" (subject), the main library's String field
# The second library's records: the Relation field shows the name of the colour chosen.
COLOURS = [("red", "\u8d64"), ("green", "\u7dd1")]  # "赤", "緑"

# The field made with the main library, changed on its form: its settings and the summary's texts.
SUBJECT_SETTINGS = ({"Size": "40", "MaxLength": "100", "Necessary": True, "Sort": True},
                    ["[\u5fc5\u305a\u5165\u529b\u3059\u308b]", "[\u4e26\u3079\u66ff\u3048\u306b\u4f7f\u3046]", "\u5165\u529b\u6b04\u306e\u5e45=40",
                     "\u6700\u5927\u6587\u5b57\u6570=100"])
# What the record stage checks of the relation: the colour chosen shows its name from the second library.
RELATION_SHOWN = {"field": "Select", "value": COLOURS[0][0], "shown": COLOURS[0][1]}

# Type names as the code names them, in the order the stage adds them (String comes with the
# library), with the field's name and its settings: form values by argument name (a list checks
# the boxes of those values, "*" all of them, "@Type" the id of that type's field) and the texts
# the field list's summary must show. The settings are those the record stage's values need:
# -1234.5 shown as "△1,234.5円", its double "-2,469.0", "No.0001", time spans "1:02:03", a
# date and a time in select lists (new ones start typed as text), a date-time typed as text,
# the colour choices that the relation reads.
FIELDS = [
    ("Text", "\u5185\u5bb9", {"Cols": "60", "Rows": "4"}, ["\u5165\u529b\u6b04\u306e\u6841\u6570=60", "\u5165\u529b\u6b04\u306e\u884c\u6570=4"]),
    ("Number", "\u91d1\u984d", {"Decimal": "1", "Unit": "\u5186", "Comma": True, "Minus": "Triangle1", "Sort": True},
     ["\u5c0f\u6570\u70b9\u4ee5\u4e0b\u306e\u6841\u6570=1", "\u5358\u4f4d=\u5186", "[3\u6841\u3054\u3068\u306b\u533a\u5207\u308b]", "\u8ca0\u306e\u6570\u306e\u8868\u793a=\u25b31,234", "[\u4e26\u3079\u66ff\u3048\u306b\u4f7f\u3046]"]),
    ("URL", "\u53c2\u8003", {"Size": "50", "OtherWindow": True}, ["\u5165\u529b\u6b04\u306e\u5e45=50", "[\u5225\u306e\u30a6\u30a3\u30f3\u30c9\u30a6\u3067\u958b\u304f]"]),
    ("Boolean", "\u5b8c\u4e86", {"Default": True}, ["\u521d\u671f\u5024=\u30c1\u30a7\u30c3\u30af\u3092\u4ed8\u3051\u3066\u304a\u304f"]),
    ("Radio", "\u7b49\u7d1a", {"Options": "A\nB\nC", "Default": "A"}, ["A/B/C/", "\u521d\u671f\u5024=A"]),
    ("Select", SECOND, {"Options": "red\ngreen\nblue", "Sort": True}, ["red/green/blue/"]),
    ("User", "\u62c5\u5f53", {"UID": "*", "Default": "login"}, ["[\u9078\u3079\u308b\u30e6\u30fc\u30b6\u30fc]", "\u521d\u671f\u5024=\u30ed\u30b0\u30a4\u30f3\u3057\u3066\u3044\u308b\u30e6\u30fc\u30b6\u30fc"]),
    ("Date", "\u671f\u65e5", {"ViewFormat": "emdjp", "Sort": True, "Text": False}, ["\u8868\u793a\u5f62\u5f0f=\u4ee4\u548c6\u5e744\u67089\u65e5"]),
    ("Time", "\u958b\u59cb\u6642\u523b", {"ViewFormat": "24jp", "Text": False}, ["\u8868\u793a\u5f62\u5f0f=13\u664205\u5206"]),
    ("DateTime", "\u767b\u9332\u65e5\u6642", {"Text": True, "ViewFormat": "24emdjp"},
     ["[\u6587\u5b57\u3067\u5165\u529b\u3059\u308b]", "\u8868\u793a\u5f62\u5f0f=\u4ee4\u548c6\u5e744\u67089\u65e5 13\u664205\u5206"]),
    ("File", "\u6dfb\u4ed8", {}, []),
    ("Image", "\u753b\u50cf", {"Size": "60", "Ext": "gif;jpeg;jpg;png", "Thumbnail": True, "Width": "120", "Height": "90"},
     ["\u4f7f\u3048\u308b\u62e1\u5f35\u5b50=gif;jpeg;jpg;png", "\u7e2e\u5c0f\u3057\u3066\u8868\u793a\u3059\u308b=120 x 90"]),
    ("Calc", "\u500d\u984d", {"CalcType": "Operation", "Operand1": "@Number", "Operator": "Multi", "Number2": "2",
                                "Decimal": "1", "Comma": True}, ["\u8a08\u7b97\u306e\u7a2e\u985e=2\u3064\u306e\u5024\u306e\u8a08\u7b97", "\u5c0f\u6570\u70b9\u4ee5\u4e0b\u306e\u6841\u6570=1", "[3\u6841\u3054\u3068\u306b\u533a\u5207\u308b]"]),
    ("Numbering", "\u756a\u53f7", {"Start": "1", "Prefix": "No.", "ZeroSuppress": "4"}, ["\u958b\u59cb\u756a\u53f7=1", "\u756a\u53f7\u306e\u524d\u306b\u4ed8\u3051\u308b\u6587\u5b57=No."]),
    ("TimeSpan", "\u4f5c\u696d\u6642\u9593", {"Unit": "dhm", "Sort": True}, ["\u5358\u4f4d=\u65e5\u30fb\u6642\u9593\u30fb\u5206"]),
    ("TimeCalc", "\u4f5c\u696d\u6642\u9593\u8a08", {"CalcType": "Sum", "OFID": ["@TimeSpan"], "Unit": "dhm"},
     ["\u8a08\u7b97\u306e\u7a2e\u985e=\u6642\u9593\u306e\u9577\u3055\u306e\u5408\u8a08", "\u5358\u4f4d=\u65e5\u30fb\u6642\u9593\u30fb\u5206"]),
    ("Relation", "\u8272\u306e\u540d\u524d", {"RFID": "@related-name"}, ["\u53c2\u7167=" + RELATION + "/" + COLOUR]),
]


def resolved(settings, ids):
    """settings with each "@name", also inside a list, replaced by the field id ids[name]."""
    def one(value):
        return str(ids[value[1:]]) if isinstance(value, str) and value.startswith("@") else value
    return {key: [one(v) for v in value] if isinstance(value, list) else one(value) for key, value in settings.items()}


def act(road, script):
    """Runs script, which leaves the page, and waits for the next page to be loaded."""
    road.page.evaluate("window.__tvLeaving = true")
    road.page.evaluate(script)
    wait_left(road)


def wait_left(road, seconds=30):
    """Waits for the next page after the page marked window.__tvLeaving was left."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        time.sleep(0.05)
        if road.page.evaluate("window.__tvLeaving !== true && document.readyState === 'complete'"):
            break
    road.wait_loaded()


def fill(road, form, values):
    """Sets the named controls of the form: texts, selects, boxes (True/False) and groups of boxes or radios."""
    road.page.evaluate("""((form, values) => {
        for (const [name, value] of Object.entries(values)) {
          const control = form.elements[name];
          if (!control) throw new Error('no control ' + name);
          const many = control instanceof RadioNodeList ? [...control] : [control];
          if (many[0].type === 'checkbox' || many[0].type === 'radio') {
            for (const box of many)
              box.checked = value === true || value === '*' || value === box.value ||
                            (Array.isArray(value) && value.includes(box.value));
          } else {
            many[0].value = value;
          }
        }
      })(document.querySelector(%s), %s)""" % (json.dumps(form), json.dumps(values)))


def query_number(road, name):
    found = re.search(r"[?&]%s=(\d+)" % name, road.page.evaluate("location.href"))
    return int(found.group(1)) if found else None


def field_rows(road):
    return road.page.evaluate("""[...document.querySelectorAll('#tv_fields tr[data-type]')].map(r => ({
        type: r.dataset.type, fid: +r.querySelector('.tv-fid').textContent,
        name: r.querySelector('.tv-fieldname').textContent, settings: r.querySelector('.tv-settings').textContent}))""")


def create_library(road, name, fields):
    road.open("page=DBDatabaseAdd&Cols=%d" % len(fields))
    values = {"Name": name}
    for n, (field_name, field_type) in enumerate(fields, 1):
        values["Name%d" % n] = field_name
        values["Type%d" % n] = field_type
    fill(road, "form.tv-form", values)
    act(road, "document.querySelector('form.tv-form').submit()")
    did = query_number(road, "added")
    road.expect(did is not None, "library %r not created: %r" % (name, road.text()[:300]))
    return did


def add_relation(road, did, related, key_field):
    """The relation on DBRelationEdit: key_field of the main library to the second library's code."""
    road.open("page=DBRelationEdit&DID=%d" % did)
    fill(road, "form.tv-cols", {"RDID": str(related)})
    act(road, "document.querySelector('form.tv-cols').submit()")
    road.page.evaluate("document.querySelector('#tv_relname').value = %s" % json.dumps(RELATION))
    related_fields = road.page.evaluate(
        "Object.fromEntries([...document.querySelectorAll('#tv_rfid option')].map(o => [o.textContent, o.value]))")
    fill(road, "#tv_relationform", {"FID": str(key_field), "RFID": related_fields.get(KEY, ""), "ShowLinkRL": True})
    road.record("relation-form")
    act(road, "document.querySelector('#tv_relationform').submit()")
    relations = road.page.evaluate("""[...document.querySelectorAll('#tv_relations tr')].slice(1).map(r =>
        [r.querySelector('.tv-relname').textContent, r.querySelector('.tv-related').textContent,
         r.querySelector('.tv-relstate').textContent])""")
    road.expect(query_number(road, "related") is not None and relations == [[RELATION, SECOND, USABLE]],
                "relation not listed: %r" % relations)
    road.record("relation-added")


def add_colours(road, related):
    """The second library's records, through the record form when the record pages are there
    (they come with the record stage); without them the library stays empty."""
    road.open("page=DBFieldList&DID=%d" % related)
    ids = {r["name"]: r["fid"] for r in field_rows(road)}
    road.open("page=DBRecordEdit&DID=%d" % related)
    if not road.page.evaluate("!!document.querySelector('#tv_recordform')"):
        return
    for code, name in COLOURS:
        road.open("page=DBRecordEdit&DID=%d" % related)
        # Looked up by name: form.elements["4"] would be the fifth control, not the one named "4".
        road.page.evaluate("""((form, values) => {
            for (const [n, v] of Object.entries(values)) form.querySelector('[name="' + n + '"]').value = v; })
            (document.querySelector('#tv_recordform'), %s)""" % json.dumps({str(ids[KEY]): code, str(ids[COLOUR]): name}))
        act(road, "document.querySelector('#tv_recordform').submit()")
    road.record("colours-added")


def walk_fields(road):
    # The second library first: the relation and the Relation field read it.
    related = create_library(road, SECOND, [(KEY, "String"), (COLOUR, "String")])
    did = create_library(road, MAIN, [(SUBJECT, "String")])
    names = road.page.evaluate("[...document.querySelectorAll('td.tv-libname')].map(c => c.textContent)")
    road.expect(names[-2:] == [SECOND, MAIN], "libraries listed: %r" % names)
    road.record("libraries-created")
    add_colours(road, related)

    # The field made with the library, reached from the top page and changed on the field form.
    road.open("page=DBIndex")
    act(road, "document.querySelector('a[href*=\"DBFieldList\"][href$=\"DID=%d\"]').click()" % did)
    rows = field_rows(road)
    road.expect([(r["type"], r["name"]) for r in rows] == [("String", SUBJECT)], "new library's fields: %r" % rows)
    fields, shown = {"String": rows[0]["fid"] if rows else 0}, {"String": SUBJECT}
    act(road, "document.querySelector('a[href*=\"FID=%d\"]').click()" % fields["String"])
    road.expect(road.page.evaluate("document.querySelector('#tv_name').value") == SUBJECT,
                "the field form does not show the field's name")
    fill(road, "#tv_fieldform", SUBJECT_SETTINGS[0])
    act(road, "document.querySelector('#tv_fieldform').submit()")
    rows = field_rows(road)
    road.expect(query_number(road, "modified") == fields["String"] and len(rows) == 1 and
                all(s in rows[0]["settings"] for s in SUBJECT_SETTINGS[1]),
                "the String field was not changed: %r" % rows)
    road.record("field-string-changed")

    # One field of every other type, its type picked from the list (the form redraws through the
    # draft); the relation from the colour choice is made before the Relation field needs it.
    for type_name, name, settings, summary in FIELDS:
        if type_name == "Relation":
            add_relation(road, did, related, fields["Select"])
        road.open("page=DBFieldEdit&DID=%d" % did)
        road.page.evaluate("document.querySelector('#tv_name').value = %s" % json.dumps(name))
        act(road, """(() => { const s = document.querySelector('#tv_type'); s.value = %s;
                              s.dispatchEvent(new Event('change')); })()""" % json.dumps(type_name))
        road.expect(road.page.evaluate("document.querySelector('#tv_type').value") == type_name and
                    road.page.evaluate("document.querySelector('#tv_name').value") == name and
                    "DR=1" in road.page.evaluate("location.href"),
                    "%s: the redrawn form lost the type or the name" % type_name)
        ids = dict(fields)
        if "@related-name" in settings.values():
            ids["related-name"] = road.page.evaluate(
                "[...document.querySelectorAll('#tv_rfid option')].find(o => o.textContent === %s).value" % json.dumps(COLOUR))
        fill(road, "#tv_fieldform", resolved(settings, ids))
        road.record("field-%s-form" % type_name.lower())
        act(road, "document.querySelector('#tv_fieldform').submit()")
        fid = query_number(road, "added")
        rows = field_rows(road)
        row = next((r for r in rows if r["fid"] == fid), None)
        road.expect(row is not None and row["type"] == type_name and row["name"] == name,
                    "%s: not listed after saving: %r / %r" % (type_name, road.text()[:300], rows[-1:]))
        missing = [s for s in summary if row is None or s not in row["settings"]]
        road.expect(not missing, "%s: settings %r not in %r" % (type_name, missing, row and row["settings"]))
        fields[type_name], shown[type_name] = fid, name
    rows = field_rows(road)
    road.expect([r["type"] for r in rows] == ["String"] + [f[0] for f in FIELDS], "field order: %r" % rows)
    road.record("fields-all-types")

    # A field deleted after the confirmation; a POST without a ticket adds none.
    road.open("page=DBFieldEdit&DID=%d" % did)
    road.page.evaluate("document.querySelector('#tv_name').value = 'temporary'")
    act(road, "document.querySelector('#tv_fieldform').submit()")
    temporary = query_number(road, "added")
    act(road, "document.querySelector('a[href*=\"DBFieldDelete\"][href*=\"FID=%d\"]').click()" % temporary)
    road.expect(road.page.evaluate("document.querySelector('#tv_fieldname').textContent") == "temporary",
                "the confirmation does not name the field")
    road.record("field-delete-confirm")
    act(road, "document.querySelector('#tv_delete').click()")
    road.expect(query_number(road, "deleted") == 1 and temporary not in [r["fid"] for r in field_rows(road)],
                "the field was not deleted")
    status = road.page.send("Runtime.evaluate", {"expression": """fetch(location.pathname, {method: 'POST',
          credentials: 'same-origin', body: new URLSearchParams({page: 'DBFieldEdit', rw: 'in', DID: '%d',
          Type: 'String', Name: 'forged'})}).then(r => r.status)""" % did,
        "awaitPromise": True, "returnByValue": True})["result"]["value"]
    road.open("page=DBFieldList&DID=%d" % did)
    road.expect("forged" not in [r["name"] for r in field_rows(road)], "a POST without a ticket added a field (%r)" % status)
    road.record("field-deleted")
    return {"did": did, "related_did": related, "fields": fields, "names": shown, "relation": RELATION_SHOWN}


def send_field_form(owner, query, settings):
    """The field form of query as shown, with settings set as fill sets them in the browser
    (True checks the box, False unchecks it, "*" every box of that name), sent by owner; the
    answer."""
    text = owner.get(query)["text"]
    form = dict(over_http.form_fields(text, "tv_fieldform"))
    for key, value in settings.items():
        if value is False:
            form.pop(key, None)
            continue
        if value is True or value == "*":
            boxes = re.findall(r'<input type="checkbox" name="%s" id="[^"]*" value="([^"]*)"' % re.escape(key), text)
            value = boxes if value == "*" else boxes[:1]
        form[key] = value
    return owner.post(form)


def design_over_http(owner):
    """The libraries of walk_fields made over HTTP by owner, a logged-in Visitor of
    field_pages_http, for the record stage when it runs without the field stage: the same
    forms with the same settings, sent by urllib. Returns what walk_fields returns; a page that
    refuses a step, or a setting the field list does not show, ends the run."""
    def refused(what, answer):
        raise SystemExit("%s: %r" % (what, over_http.code_of(answer) or answer["text"][:300]))

    related = over_http.create_library(owner, SECOND, [(KEY, "String"), (COLOUR, "String")])
    related_ids = {row[2]: row[0] for row in over_http.field_rows(owner.get("page=DBFieldList&DID=%d" % related)["text"])}
    for code, name in COLOURS:
        rid, answer = over_http.add_record(owner, related, {related_ids[KEY]: code, related_ids[COLOUR]: name})
        if rid is None:
            refused("colour %r not added" % code, answer)
    did = over_http.create_library(owner, MAIN, [(SUBJECT, "String")])
    subject = over_http.field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])[0][0]
    fields, shown = {"String": subject}, {"String": SUBJECT}
    summaries = {"String": SUBJECT_SETTINGS[1]}
    answer = send_field_form(owner, "page=DBFieldEdit&DID=%d&FID=%d" % (did, subject), SUBJECT_SETTINGS[0])
    if over_http.number_in(answer["location"], "modified") != subject:
        refused("the String field was not changed", answer)
    for type_name, name, settings, summary in FIELDS:
        if type_name == "Relation":
            query = "page=DBRelationEdit&DID=%d&RDID=%d" % (did, related)
            form = dict(over_http.form_fields(owner.get(query)["text"], "tv_relationform"))
            form.update({"Name": RELATION, "FID": fields["Select"], "RFID": related_ids[KEY], "ShowLinkRL": "1"})
            answer = owner.post(form)
            if over_http.number_in(answer["location"], "related") is None:
                refused("relation not added", answer)
        values = resolved(settings, dict(fields, **{"related-name": related_ids[COLOUR]}))
        answer = send_field_form(owner, "page=DBFieldEdit&DID=%d&Type=%s" % (did, type_name), dict(values, Name=name))
        fid = over_http.number_in(answer["location"], "added")
        if fid is None:
            refused("%s: not added" % type_name, answer)
        fields[type_name], shown[type_name], summaries[type_name] = fid, name, summary
    listed = {row[0]: row for row in over_http.field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"])}
    wrong = {t: listed.get(fid) for t, fid in fields.items()
             if fid not in listed or listed[fid][1] != t or not all(s in listed[fid][3] for s in summaries[t])}
    if wrong:
        raise SystemExit("fields not listed with their type and settings: %r" % wrong)
    return {"did": did, "related_did": related, "fields": fields, "names": shown, "relation": RELATION_SHOWN}
