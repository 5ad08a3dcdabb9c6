"""The road's field stage: the logged-in user designs the libraries through the field pages.

walk_fields(road) creates through DBDatabaseAdd a second library and the main one; in the main
library it changes the field made with it, adds a relation to the second library on
DBRelationEdit, and then one field of each other type on DBFieldEdit, each with its settings: the
type is picked from the form's list, which redraws the form for that type through the field
draft (the name typed before must survive it), and after saving, the field list must show the
field with its type and a summary of its settings. A field is then deleted after the
confirmation, and a POST without "CSRFTicket" adds none. Returns {"did", "related_did",
"fields": {type name: field id}, "names": {type name: field name}}.
"""
import json
import re
import time

MAIN = "\u6848\u4ef6"  # "案件" (matters)
SECOND = "\u53d6\u5f15\u5148"  # "取引先" (customers)
KEY, COMPANY = "\u30b3\u30fc\u30c9", "\u793e\u540d"  # "コード" (code), "社名" (company name)
SUBJECT = "\u4ef6\u540d"  # "件名" (subject), the main library's String field

# Type names as the code names them, in the order the stage adds them (String comes with the
# library), with the field's name and its settings: form values by argument name (a list checks
# the boxes of those values, "*" all of them) and the texts the field list's summary must show.
FIELDS = [
    ("Text", "\u5185\u5bb9", {"Cols": "60", "Rows": "4"}, ["\u6841=60", "\u884c=4"]),
    ("Number", "\u91d1\u984d", {"Decimal": "1", "Unit": "\u5186", "Comma": True, "Minus": "Triangle1", "Sort": True},
     ["\u5c0f\u6570=1", "\u5358\u4f4d=\u5186", "[\u6841\u533a\u5207\u308a]", "Triangle1", "[\u4e26\u3079\u66ff\u3048]"]),
    ("URL", "\u53c2\u8003", {"Size": "50", "Alias": True, "OtherWindow": True}, ["\u5e45=50", "[\u8868\u793a\u540d]", "[\u5225\u7a93]"]),
    ("Boolean", "\u5b8c\u4e86", {"Default": True}, ["\u521d\u671f\u5024=1"]),
    ("Radio", "\u512a\u5148\u5ea6", {"Options": "\u9ad8\n\u4e2d\n\u4f4e", "Default": "\u4e2d"},
     ["\u9ad8/\u4e2d/\u4f4e/", "\u521d\u671f\u5024=\u4e2d"]),
    ("Select", "\u5206\u985e", {"Options": "\u55b6\u696d\n\u958b\u767a\n\u7dcf\u52d9"}, ["\u55b6\u696d/\u958b\u767a/\u7dcf\u52d9/"]),
    ("User", "\u62c5\u5f53", {"UID": "*", "Default": "login"}, ["[\u30e6\u30fc\u30b6\u30fc\u6307\u5b9a]", "\u521d\u671f\u5024=login"]),
    ("Date", "\u671f\u65e5", {"ViewFormat": "emdjp", "Sort": True}, ["\u8868\u793a\u5f62\u5f0f=emdjp"]),
    ("Time", "\u958b\u59cb\u6642\u523b", {"ViewFormat": "24jp"}, ["\u8868\u793a\u5f62\u5f0f=24jp"]),
    ("DateTime", "\u767b\u9332\u65e5\u6642", {"Current": True, "ViewFormat": "24emdjp"},
     ["[\u73fe\u5728\u3092\u521d\u671f\u5024]", "\u8868\u793a\u5f62\u5f0f=24emdjp"]),
    ("File", "\u6dfb\u4ed8", {}, []),
    ("Image", "\u753b\u50cf", {"Size": "60", "Ext": "gif;jpeg;jpg;png", "Thumbnail": True, "Width": "120", "Height": "90"},
     ["\u62e1\u5f35\u5b50=gif;jpeg;jpg;png", "\u7e2e\u5c0f=120 x 90"]),
    ("Calc", "\u7a0e\u8fbc", {"CalcType": "Operation", "Operand1": "@Number", "Operator": "Multi", "Number2": "1.1",
                                "Comma": True}, ["\u8a08\u7b97=Operation", "[\u6841\u533a\u5207\u308a]"]),
    ("Numbering", "\u756a\u53f7", {"Start": "1", "Prefix": "No."}, ["\u958b\u59cb=1", "\u524d=No."]),
    ("TimeSpan", "\u4f5c\u696d\u6642\u9593", {"Unit": "hm", "ViewFormat": "jp", "Sort": True},
     ["[\u6642\u9593]", "[\u5206]", "\u8868\u793a\u5f62\u5f0f=jp"]),
    ("TimeCalc", "\u4f5c\u696d\u6642\u9593\u8a08", {"CalcType": "Sum", "OFID": ["@TimeSpan"], "Unit": "hm"},
     ["\u8a08\u7b97=Sum", "[\u6642\u9593]", "[\u5206]"]),
    ("Relation", "\u53d6\u5f15\u5148\u540d", {"RFID": "@related-name"}, ["\u53c2\u7167=" + SECOND + "\u3078/" + COMPANY]),
]


def act(road, script):
    """Runs script, which leaves the page, and waits for the next page to be loaded."""
    road.page.evaluate("window.__tvLeaving = true")
    road.page.evaluate(script)
    deadline = time.time() + 30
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


def walk_fields(road):
    # The second library first: the relation and the Relation field point at it.
    related = create_library(road, SECOND, [(KEY, "String"), (COMPANY, "String")])
    did = create_library(road, MAIN, [(SUBJECT, "String")])
    names = road.page.evaluate("[...document.querySelectorAll('td.tv-libname')].map(c => c.textContent)")
    road.expect(names == [SECOND, MAIN], "libraries listed: %r" % names)
    road.record("libraries-created")

    # The field made with the library, changed on the field form.
    road.open("page=DBFieldList&DID=%d" % did)
    rows = field_rows(road)
    road.expect([(r["type"], r["name"]) for r in rows] == [("String", SUBJECT)], "new library's fields: %r" % rows)
    fields, shown = {"String": rows[0]["fid"] if rows else 0}, {"String": SUBJECT}
    act(road, "document.querySelector('a[href*=\"FID=%d\"]').click()" % fields["String"])
    road.expect(road.page.evaluate("document.querySelector('#tv_name').value") == SUBJECT,
                "the field form does not show the field's name")
    fill(road, "#tv_fieldform", {"Size": "40", "MaxLength": "100", "Necessary": True, "Sort": True})
    act(road, "document.querySelector('#tv_fieldform').submit()")
    rows = field_rows(road)
    road.expect(query_number(road, "modified") == fields["String"] and len(rows) == 1 and
                all(s in rows[0]["settings"] for s in ["[\u5fc5\u9808]", "[\u4e26\u3079\u66ff\u3048]", "\u5e45=40",
                                                        "\u6700\u5927\u6587\u5b57\u6570=100"]),
                "the String field was not changed: %r" % rows)
    road.record("field-string-changed")

    # The relation: the main library's subject to the second library's code.
    road.open("page=DBRelationEdit&DID=%d" % did)
    fill(road, "form.tv-cols", {"RDID": str(related)})
    act(road, "document.querySelector('form.tv-cols').submit()")
    road.page.evaluate("document.querySelector('#tv_relname').value = %s" % json.dumps(SECOND + "\u3078"))
    related_fields = road.page.evaluate("Object.fromEntries([...document.querySelectorAll('#tv_rfid option')].map(o => [o.textContent, o.value]))")
    fill(road, "#tv_relationform", {"FID": str(fields["String"]), "RFID": related_fields.get(KEY, ""), "ShowLinkRL": True})
    road.record("relation-form")
    act(road, "document.querySelector('#tv_relationform').submit()")
    relations = road.page.evaluate("[...document.querySelectorAll('#tv_relations tr')].slice(1).map(r => [r.querySelector('.tv-relname').textContent, r.querySelector('.tv-related').textContent])")
    road.expect(query_number(road, "related") is not None and relations == [[SECOND + "\u3078", SECOND]],
                "relation not listed: %r" % relations)
    road.record("relation-added")

    # One field of every other type, its type picked from the list (the form redraws through the draft).
    for type_name, name, settings, summary in FIELDS:
        road.open("page=DBFieldEdit&DID=%d" % did)
        road.page.evaluate("document.querySelector('#tv_name').value = %s" % json.dumps(name))
        act(road, """(() => { const s = document.querySelector('#tv_type'); s.value = %s;
                              s.dispatchEvent(new Event('change')); })()""" % json.dumps(type_name))
        road.expect(road.page.evaluate("document.querySelector('#tv_type').value") == type_name and
                    road.page.evaluate("document.querySelector('#tv_name').value") == name and
                    "DR=1" in road.page.evaluate("location.href"),
                    "%s: the redrawn form lost the type or the name" % type_name)
        values = {}
        for key, value in settings.items():
            if value == "@related-name":
                value = road.page.evaluate("[...document.querySelectorAll('#tv_rfid option')].find(o => o.textContent === %s).value" % json.dumps(COMPANY))
            elif isinstance(value, str) and value.startswith("@"):
                value = str(fields[value[1:]])
            elif isinstance(value, list):
                value = [str(fields[v[1:]]) if v.startswith("@") else v for v in value]
            values[key] = value
        fill(road, "#tv_fieldform", values)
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
    return {"did": did, "related_did": related, "fields": fields, "names": shown}
