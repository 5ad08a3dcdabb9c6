"""Who may do what, over HTTP: every page of the templates folder requested as a guest, as a user
without rights on a library, as a user who may only read it and as its manager, each answer held
against one row of the table below; nothing of the library reaches those who may not read it.
Then what they may post, and a library where users add records and only their creators change
or delete them. Every answer anybody gets on the way must be well formed for its kind
(markup_faults).

    gate_table_http.py BASE_URL PAGES_DIR

BASE_URL is lighttpd's root on a fresh installation (no store, no administrator's password),
PAGES_DIR the templates folder. Every store is made through the pages. Prints "ok" and exits 0,
or prints what failed and exits 1.
"""
import csv
import io
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from field_pages_http import (Visitor, add_record, code_of, create_library, expect, failures, form_fields,  # noqa: E402
                              install, number_in)
from notification_pages_http import edit_record  # noqa: E402

ROLES = ("guest", "none", "reader", "manager")

# The answers: "page" the page itself, "login" the login page, "admin" the administrator's
# login page, a number the refusal with that code.
PAGE, LOGIN, ADMIN = "page", "login", "admin"
# A library's page: the guest is sent to log in, a user without the right is refused.
RECORDS_READ = {"guest": LOGIN, "none": "13722", "reader": PAGE, "manager": PAGE}
DESIGN = {"guest": LOGIN, "none": "13776", "reader": "13776", "manager": PAGE}
EVERYONE = dict.fromkeys(ROLES, PAGE)
# What a user may do and a guest is sent to log in for, guests let in or not.
USERS = {"guest": LOGIN, "none": PAGE, "reader": PAGE, "manager": PAGE}
NOBODY_BUT_ADMIN = dict.fromkeys(ROLES, ADMIN)
NO_ERROR = dict.fromkeys(ROLES, "0")
# What is not there answers 404 with the error page and its code: a page, and an attachment (its
# record, field or file) to those who may read the library.
NO_PAGE = dict.fromkeys(ROLES, "404 503")
NO_FILE = dict(RECORDS_READ, reader="404 504", manager="404 504")

# One row per page: its query (%(did)s the library, %(rid)s its record, %(fid)s its field) and
# what each role gets. A page added to the templates folder adds its row here.
TABLE = [
    ("DBIndex", "", EVERYONE),
    ("DBLogin", "", dict.fromkeys(ROLES, LOGIN)),
    ("DBLoginAdmin", "", NOBODY_BUT_ADMIN),
    # The logout address of the single login answers everyone with an empty text (asked for here
    # without logging out).
    ("AjaxLogout", "&ct=1", EVERYONE),
    # Libraries are made by users only: a guest's would have nobody to manage it.
    ("DBDatabaseAdd", "", USERS),
    ("DBView", "&DID=%(did)s", RECORDS_READ),
    # A library whose rights its managers never set (the manager made it and its record): users
    # read and add, and change and delete only what they added; guests, let in here, only read.
    ("DBView", "&DID=%(fresh)s", EVERYONE),
    ("DBRecord", "&DID=%(fresh)s&RID=%(frid)s", EVERYONE),
    ("DBRecordEdit", "&DID=%(fresh)s", USERS),
    ("DBRecordEdit", "&DID=%(fresh)s&RID=%(frid)s", {"guest": LOGIN, "none": "13723", "reader": "13723", "manager": PAGE}),
    ("DBRecordDelete", "&DID=%(fresh)s&RID=%(frid)s", {"guest": LOGIN, "none": "13725", "reader": "13725", "manager": PAGE}),
    ("DBLibraryRights", "&DID=%(fresh)s", DESIGN),
    ("DBLibrarySettings", "&DID=%(fresh)s", DESIGN),
    # A view of the library and its print version: the library's read gate comes first.
    ("DBView", "&DID=%(did)s&VID=%(vid)s&P=1", RECORDS_READ),
    ("DBRecord", "&DID=%(did)s&RID=%(rid)s", RECORDS_READ),
    ("DBSearchResult", "&DID=%(did)s&Text=9876", RECORDS_READ),
    # The record's field holds a text, not a file; then a record and a field that are not there.
    ("DBDownload", "&did=%(did)s&fid=%(fid)s&rid=%(rid)s", NO_FILE),
    ("DBDownload", "&ct=1&did=%(did)s&fid=%(fid)s&rid=999", NO_FILE),
    ("DBDownload", "&ct=1&did=%(did)s&fid=999&rid=%(rid)s", NO_FILE),
    ("DBNoSuchPage", "", NO_PAGE),
    ("DBNoSuchPage", "&ct=1", NO_PAGE),
    ("DBRecordEdit", "&DID=%(did)s", {"guest": LOGIN, "none": "13724", "reader": "13724", "manager": PAGE}),
    ("DBRecordEdit", "&DID=%(did)s&RID=%(rid)s", {"guest": LOGIN, "none": "13723", "reader": "13723", "manager": PAGE}),
    ("DBRecordDelete", "&DID=%(did)s&RID=%(rid)s", {"guest": LOGIN, "none": "13725", "reader": "13725", "manager": PAGE}),
    ("DBFieldList", "&DID=%(did)s", DESIGN),
    ("DBFieldEdit", "&DID=%(did)s&FID=%(fid)s", DESIGN),
    ("DBFieldDelete", "&DID=%(did)s&FID=%(fid)s", DESIGN),
    ("DBFieldOrder", "&DID=%(did)s", DESIGN),
    ("DBRelationEdit", "&DID=%(did)s", DESIGN),
    # The user without rights designs a library of his own: its relation page neither lists the
    # library he may not read nor lets him join it.
    ("DBRelationEdit", "&DID=%(own)s", {"guest": LOGIN, "none": PAGE, "reader": "13776", "manager": "13776"}),
    ("DBRelationEdit", "&DID=%(own)s&RDID=%(did)s", {"guest": LOGIN, "none": "13722", "reader": "13776", "manager": "13776"}),
    # The bulk pages: reading the library, then its bulk right (granted while none is set); the
    # creator change is its managers'.
    ("DBRecordReplace", "&DID=%(did)s", RECORDS_READ),
    ("DBRecordDeleteAll", "&DID=%(did)s", RECORDS_READ),
    ("DBReLookup", "&DID=%(did)s", RECORDS_READ),
    ("DBRecordCreator", "&DID=%(did)s", DESIGN),
    ("DBTotalingList", "&DID=%(did)s", RECORDS_READ),
    ("DBTotaling", "&DID=%(did)s&TID=%(tid)s", RECORDS_READ),
    ("DBTotalingEdit", "&DID=%(did)s", DESIGN),
    ("DBTotalingEdit", "&DID=%(did)s&TID=%(tid)s&Confirm=1", DESIGN),
    ("DBLibraryRights", "&DID=%(did)s", DESIGN),
    ("DBLibraryManagers", "&DID=%(did)s", DESIGN),
    # A library's settings and the customisation of its pages are its managers'.
    ("DBLibrarySettings", "&DID=%(did)s", DESIGN),
    ("DBLibraryDelete", "&DID=%(did)s", DESIGN),
    ("DBLibraryDefault", "&DID=%(did)s", DESIGN),
    ("DBLibraryIndex", "&DID=%(did)s", DESIGN),
    # The operation log: its switches and its download are the managers'.
    ("DBLibraryLog", "&DID=%(did)s", DESIGN),
    ("DBNotificationList", "&DID=%(did)s", DESIGN),
    ("DBNotificationEdit", "&DID=%(did)s", DESIGN),
    ("DBLibraryLogDownload", "&ct=1&DID=%(did)s&FromYear=2016&FromMonth=9&FromDay=13&ToYear=2016&ToMonth=9&ToDay=14", DESIGN),
    # The mail import: its settings and its runs are the managers'.
    ("DBMailRecordSetting", "&DID=%(did)s", DESIGN),
    # Another user's draft key reaches no draft.
    ("DBMailRecordSetting", "&DID=%(did)s&SSID=1-1-1-u9999", {"guest": LOGIN, "none": "13776", "reader": "13776", "manager": "502"}),
    ("DBMailRecordReceive", "&DID=%(did)s", DESIGN),
    ("DBCustomize", "&DID=%(did)s", DESIGN),
    ("DBCustomizeMenu", "&DID=%(did)s", DESIGN),
    ("DBPresets", "&DID=%(did)s", DESIGN),
    # Stored queries: their list and the search form are for readers, saving and rights for the
    # managers.
    ("DBQueryList", "&DID=%(did)s", RECORDS_READ),
    ("DBQueryEdit", "&DID=%(did)s", RECORDS_READ),
    ("DBQueryRights", "&DID=%(did)s&QID=all", DESIGN),
    # Views: their design pages are the managers'.
    ("DBViewList", "&DID=%(did)s", DESIGN),
    ("DBViewEdit", "&DID=%(did)s&VID=%(vid)s", DESIGN),
    ("DBViewFormat", "&DID=%(did)s&VID=%(vid)s&FIDS=%(fid)s", DESIGN),
    ("DBViewCondFormat", "&DID=%(did)s&VID=%(vid)s&FID=%(fid)s", DESIGN),
    ("DBViewCalendar", "&DID=%(did)s&VID=%(vid)s", DESIGN),
    # Form views: designed by the managers only, also their rights and an unknown one.
    ("DBFormViewList", "&DID=%(did)s", DESIGN),
    ("DBFormViewList", "&DID=%(did)s&rights=all", DESIGN),
    ("DBFormViewEdit", "&DID=%(did)s&FVID=9999", DESIGN),
    ("DBFormViewFormat", "&DID=%(did)s&FVID=9999&FIDS=RNumber", DESIGN),
    # Record copies: their definitions are the managers'; a run reads the library, then takes its
    # bulk right (granted while none is set).
    ("DBRecordCopyList", "&DID=%(did)s", DESIGN),
    ("DBRecordCopyEdit", "&DID=%(did)s", DESIGN),
    ("DBRecordCopyEdit", "&DID=%(did)s&DestDID=%(open)s", DESIGN),
    ("DBRecordCopyRun", "&DID=%(did)s&RCID=9999", RECORDS_READ),
    # Comment settings and feeds are the managers'; the feed itself answers anyone, and without
    # its key only an error element.
    ("DBCommentSettings", "&DID=%(did)s", DESIGN),
    ("DBFeedList", "&DID=%(did)s", DESIGN),
    ("DBFeedEdit", "&DID=%(did)s", DESIGN),
    ("DBFeedEdit", "&DID=%(did)s&FDID=9999", DESIGN),
    ("DBRSS10", "&did=%(did)s&fdid=1&key=x&ct=1", EVERYONE),
    # The same element for a library that is gone.
    ("DBRSS10", "&did=9999&fdid=1&key=x&ct=1", EVERYONE),
    # Portlets are the managers'; a portlet's page answers anyone by its key, and a wrong key
    # with nothing of the library.
    ("DBPortletList", "&DID=%(did)s", DESIGN),
    ("DBPortletEdit", "&DID=%(did)s", DESIGN),
    ("DBPortletEdit", "&DID=%(did)s&GPID=9999", DESIGN),
    ("PLMView", "&did=%(did)s&key=0123456789abcdefghijklmnopqrstuvw", dict.fromkeys(ROLES, "501")),
    ("PLMTotalingView", "&did=%(did)s&key=x", dict.fromkeys(ROLES, "501")),
    # Library templates: kept by whoever may create libraries (every user here, never a guest);
    # one is made only from a library its managers design.
    ("DBTemplateList", "", USERS),
    ("DBTemplateImport", "", USERS),
    ("DBTemplateEdit", "&DID=%(did)s", DESIGN),
    # Import and export: a new library from a CSV or data file is anybody's who may create
    # libraries; a merge is the managers'; an unknown draft key shows nothing of anybody's file.
    ("DBImportCSV", "", USERS),
    ("DBImportCSV", "&SSID=1-1-1-u9999", USERS),
    ("DBImportQel", "", USERS),
    ("DBMergeCSV", "&DID=%(did)s", DESIGN),
    ("DBMergeCSV", "&DID=%(did)s&SSID=1-1-1-u9999", DESIGN),
    # The CSV download: reading the library, then its CSV right (granted while none is set); the
    # file itself behind the same gate.
    ("DBExportCSV", "&DID=%(did)s", RECORDS_READ),
    ("DBExportCSV", "&DID=%(did)s&ct=1&Step=file&RNumber=1", RECORDS_READ),
    # The command-line export answers a job only: every web request is refused before the library
    # is read.
    ("DBCommandLineExport", "&DID=%(did)s", dict.fromkeys(ROLES, "10103")),
    ("DBCommandLineExport", "&DID=%(did)s&ct=1&FieldName=1", dict.fromkeys(ROLES, "10103")),
    ("DBAdmin", "", NOBODY_BUT_ADMIN),
    ("DBAdminCreate", "", NOBODY_BUT_ADMIN),
    ("DBAdminPassword", "", NOBODY_BUT_ADMIN),
    ("DBMaintenanceTime", "", NOBODY_BUT_ADMIN),
    ("DBOptimizeSelect", "", NOBODY_BUT_ADMIN),
    ("DBOptimize", "&DID=%(did)s", NOBODY_BUT_ADMIN),
    ("DBFileQel", "", NOBODY_BUT_ADMIN),
    ("DBRestore", "", NOBODY_BUT_ADMIN),
    ("DBRepairCreateTimeIndexConfirm", "", NOBODY_BUT_ADMIN),
    ("DBRepairCreateTimeIndex", "", NOBODY_BUT_ADMIN),
    ("DBConvert", "", NOBODY_BUT_ADMIN),
    ("DBConvertBusy", "", EVERYONE),
    # Once the password is set the first visit's page only says so, to anyone.
    ("DBAdminFirst", "", EVERYONE),
    ("DBAdminUsers", "", NOBODY_BUT_ADMIN),
    ("DBAdminUserEdit", "&ID=%(user)s", NOBODY_BUT_ADMIN),
    ("DBAdminUserDelete", "&ID=%(user)s", NOBODY_BUT_ADMIN),
    # The Ombrel connection is the system administrator's; the API page answers other products
    # in XML, whoever calls, and logs in only with its cookie.
    ("DBAdminOmbrel", "", NOBODY_BUT_ADMIN),
    ("DBAdminOmbrel", "&confirm=1", NOBODY_BUT_ADMIN),
    ("TKApi", "&ct=1&ApiVersion=1.01", EVERYONE),
    # The error pages are shown by the request frame; asked for by name they show no error (0)
    # and no library. The XML ones are asked for as their callers do, writing their own headers.
    ("DBError", "", NO_ERROR),
    ("DBErrorBusy", "", NO_ERROR),
    ("DBErrorWarning", "", NO_ERROR),
    ("DBErrorWarningDB", "", NO_ERROR),
    ("DBErrorXml", "&ct=1", EVERYONE),
    ("DBPellamUserSyncError", "&ct=1", NO_ERROR),
    # The groupware's user sync answers in XML; without the groupware's ticket nobody gets
    # through, logged in or not.
    ("DBPellamUserSync", "", dict.fromkeys(ROLES, "10112")),
    # Searching for the number in the library's value: those who may not read it learn nothing
    # of it.
    ("DBLibrarySearch", "&Go=1&Text=9876", EVERYONE),
    # Folders are changed by whoever may create folders (on a fresh installation logged-in users
    # only, guests let in or not); own links need a login, a library's links are its managers',
    # the top page's application links the administrator's.
    ("DBFolderEdit", "", USERS),
    ("DBMyLinks", "", {"guest": LOGIN, "none": PAGE, "reader": PAGE, "manager": PAGE}),
    ("DBMyLinks", "&DID=%(did)s", DESIGN),
    ("DBAppLinks", "", NOBODY_BUT_ADMIN),
    # The administration of groups, imports and settings is the administrator's; a user's own
    # password and the expiry pages need a login, the top page's login answers a guest with its
    # form, and the help is everybody's.
    ("DBAdminGroups", "", NOBODY_BUT_ADMIN),
    ("DBAdminGroups", "&ask=deleteall", NOBODY_BUT_ADMIN),
    ("DBAdminUserImport", "", NOBODY_BUT_ADMIN),
    ("DBAdminUserImport", "&ask=deleteall", NOBODY_BUT_ADMIN),
    ("DBAdminSettings", "", NOBODY_BUT_ADMIN),
    ("DBMailServer", "", NOBODY_BUT_ADMIN),
    ("DBAdminPasswordLimit2", "", NOBODY_BUT_ADMIN),
    ("DBAdminPasswordLimitNotice", "", NOBODY_BUT_ADMIN),
    ("DBPassword", "", {"guest": LOGIN, "none": PAGE, "reader": PAGE, "manager": PAGE}),
    # The server shows them in place of the page asked for; asked for by name they offer a guest
    # no form.
    ("DBPersonalPasswordLimit", "", EVERYONE),
    ("DBPersonalPasswordLimitNotice", "", EVERYONE),
    ("DBIndexLogin", "", {"guest": LOGIN, "none": PAGE, "reader": PAGE, "manager": PAGE}),
    ("DBHelp", "", EVERYONE),
]

# What only those who may read the library may see.
SECRETS = ["\u79d8\u5bc6\u306e\u5e33\u7c3f",            # the library's name
           "\u793e\u5916\u79d8\u306e\u30e1\u30e2",      # its description
           "\u6975\u79d8\u9805\u76ee",                  # its field's name
           "\u53d6\u5f15\u5148\u30b3\u30fc\u30c99876"]  # the field's value in its record
OPEN_NAME = "\u516c\u958b\u306e\u5e33\u7c3f"


def answer_kind(answer):
    if 'name="_System" value="Admin"' in answer["text"]:
        return ADMIN
    if 'id="DBLogin"' in answer["text"]:
        return LOGIN
    code = code_of(answer)
    if answer["status"] == 404:
        return "404 " + code
    if code:
        return code
    xml = re.search(r'<result status="error" code="(\d+)"', answer["text"])
    if xml:
        return xml.group(1)
    return PAGE if answer["status"] == 200 else "status %d" % answer["status"]


# xmllint's messages, each the error line with its source line and caret, without those about
# "<nobr>": the record form's radio buttons are wrapped in it, every browser knows it, and only
# libxml2's HTML 4 tag table lacks it.
def lint_messages(output):
    messages = []
    for line in output.splitlines():
        if re.match(r"-:\d+: ", line) or not messages:
            messages.append(line)
        else:
            messages[-1] += "\n" + line
    return [m for m in messages if "Tag nobr invalid" not in m.split("\n")[0]]


XML_TYPES = ("text/xml", "application/xml", "application/rss+xml", "application/rdf+xml")


def markup_faults(answer):
    """What the parser of its kind finds wrong with an answer's body: HTML pages through
    `xmllint --html`, XML (the API, feeds, the groupware's answers) through `xmllint`, CSV
    downloads through python's csv reader (Shift_JIS, strict quoting). Other files and empty
    bodies (redirects) are not read."""
    kind = answer["type"].split(";")[0].strip().lower()
    body = answer["raw"]
    if not body.strip():
        return []
    if not kind and body.lstrip().startswith(b"<?xml"):
        kind = "application/xml"  # the groupware's error answer, whose headers the frame writes
    if kind == "text/html" or kind in XML_TYPES:
        run = subprocess.run(["xmllint", "--noout"] + (["--html"] if kind == "text/html" else []) + ["-"],
                             input=body, capture_output=True)
        messages = lint_messages((run.stdout + run.stderr).decode("utf-8", "replace"))
        if run.returncode != 0 and not messages and kind in XML_TYPES:
            messages = ["xmllint exited with %d" % run.returncode]
        return messages
    if kind in ("text/csv", "application/csv"):
        try:
            list(csv.reader(io.StringIO(body.decode("cp932"), newline=""), strict=True))
        except (UnicodeDecodeError, csv.Error) as error:
            return ["csv: %s" % error]
    return []


class LintedVisitor(Visitor):
    """A Visitor in a role whose every answer goes through markup_faults; what they find is kept
    in markup, {(address or posted page, message): [roles that met it]}."""

    def __init__(self, base, role, markup):
        super().__init__(base)
        self.role, self.markup = role, markup

    def request(self, query=None, fields=None):
        answer = super().request(query, fields)
        where = query if fields is None else "POST page=%s" % dict(fields).get("page", "")
        for message in markup_faults(answer):
            met = self.markup.setdefault((where, message), [])
            if self.role not in met:
                met.append(self.role)
        return answer


def ticket_of(visitor, query):
    found = re.search(r'name="CSRFTicket" value="([^"]*)"', visitor.get(query)["text"])
    return found.group(1) if found else ""


def user_ids(admin):
    text = admin.get("page=DBAdminUsers")["text"]
    return {account: int(uid) for uid, account in
            re.findall(r'<td class="tv-uid">(\d+)</td><td class="tv-username">[^<]*</td><td class="tv-account">([^<]*)</td>', text)}


def set_rights(manager, did, key, rights, fid=0):
    """One entry of the library's rights page (fid: a field's) posted with the boxes given."""
    form = {"page": "DBLibraryRights", "CSRFTicket": manager.ticket(), "rw": "in", "DID": did, "FID": fid,
            "Key": key, "op": "set"}
    form.update(dict.fromkeys(rights, "1"))
    answer = manager.post(form)
    expect("saved=1" in answer["location"], "rights of %s not saved: %r" % (key, code_of(answer)))


def close_to_others(manager, did):
    """The library's record rights taken from everybody but its managers and the entries given:
    a new library's users and guests (and records' creators) unticked."""
    for key in ("All", "User", "Guest", "Creator"):
        set_rights(manager, did, key, [])


def entry_rights(manager, did, key):
    """The boxes ticked on the records' row of key on the library's rights page."""
    text = manager.get("page=DBLibraryRights&DID=%d" % did)["text"]
    row = re.search(r'<tr class="tv-right" id="tv_row0-%s">(.*?)</tr>' % key, text, re.S)
    return re.findall(r'name="(\w+)" value="1"[^>]*? checked', row.group(1)) if row else None


def give_entry(manager, did, uid):
    """The user's row added on the rights page by its form, as sent: it starts reading only."""
    form = form_fields(manager.get("page=DBLibraryRights&DID=%d" % did)["text"], "tv_addform0")
    answer = manager.post([[name, str(uid) if name == "UID" else value] for name, value in form])
    expect("saved=1" in answer["location"], "entry of %s not added: %r" % (uid, code_of(answer)))
    expect(entry_rights(manager, did, uid) == ["Read"], "a row added for %s starts with %r" % (uid, entry_rights(manager, did, uid)))


def record_exists(manager, did, rid):
    return answer_kind(manager.get("page=DBRecord&DID=%d&RID=%d" % (did, rid))) == PAGE and \
        'class="tv-error"' not in manager.get("page=DBRecord&DID=%d&RID=%d" % (did, rid))["text"]


def record_offers(visitor, did, rid):
    """Which of adding, changing and deleting the library's list and its record's page offer the
    visitor, both pages shown to him."""
    listed, shown = visitor.get("page=DBView&DID=%d" % did), visitor.get("page=DBRecord&DID=%d&RID=%d" % (did, rid))
    expect(answer_kind(listed) == PAGE and answer_kind(shown) == PAGE and 'id="tv_heading"' in shown["text"],
           "the library %d or its record %d is not shown: %s, %s" % (did, rid, answer_kind(listed), answer_kind(shown)))
    found = {"add": 'id="tv_add"' in listed["text"], "edit": 'id="tv_edit"' in shown["text"],
             "delete": 'id="tv_delete"' in shown["text"] or "page=DBRecordDelete" in shown["text"]}
    return sorted(name for name, there in found.items() if there)


def search_results(visitor, text):
    """{library: (its count, [record numbers linked])} of the search across libraries for text
    (posted, as its form does), and the page's text."""
    answer = visitor.post({"page": "DBLibrarySearch", "CSRFTicket": visitor.ticket(), "Go": "1", "Text": text})
    expect(answer["status"] == 200 and not code_of(answer), "the library search for %r answered %r" % (text, code_of(answer)))
    found = {}
    for did, count in re.findall(r'<span class="tv-hitcount" id="tv_count(\d+)">(\d+) ', answer["text"]):
        records = re.findall(r'href="[^"]*page=DBRecord&amp;DID=%s&amp;RID=(\d+)"' % did, answer["text"])
        found[int(did)] = (int(count), sorted(int(r) for r in records))
    return found, answer["text"]


def library_search(manager, visitors, ids):
    """Two libraries made and filled through the pages; the search across libraries finds and
    counts the records of both for their manager, of the one he may read for the reader, and of
    none for those who may read neither. Bad input gets its message and is written escaped."""
    word = "\u3080\u3055\u3055\u3073"  # the searched word
    names = ["\u91ce\u9ce5\u306e\u8a18\u9332", "\u5c71\u306e\u8a18\u9332"]
    texts = [["%s %s" % (word, word), "kitsune", "the " + word, word + " 3", "tanuki"],
             ["no such", "big " + word, word]]
    libraries, expected = [], {}
    for name, values in zip(names, texts):
        library = create_library(manager, name, [("note", "String")])
        listed = manager.get("page=DBFieldList&DID=%d" % library)["text"]
        note = int(re.search(r'<td class="tv-fid">(\d+)</td>', listed).group(1))
        found = []
        for value in values:
            rid, answer = add_record(manager, library, {note: value})
            expect(rid is not None, "record %r of %s not added: %r" % (value, name, code_of(answer)))
            if word in value:
                found.append(rid)
        libraries.append(library)
        expected[library] = (len(found), sorted(found))
        close_to_others(manager, library)
    give_entry(manager, libraries[0], ids["yomu"])
    set_rights(manager, libraries[0], ids["yomu"], ["Read"])

    got, _ = search_results(manager, word)
    expect(got == expected, "the manager's library search found %r, not %r" % (got, expected))
    got, text = search_results(visitors["reader"], word)
    expect(got == {libraries[0]: expected[libraries[0]]}, "the reader's library search found %r" % got)
    expect(names[1] not in text, "the reader's library search names the library he may not read")
    for role in ("none", "guest"):
        got, text = search_results(visitors[role], word)
        expect(got == {} and 'id="tv_libsearchnone"' in text, "the library search shows the %s %r" % (role, got))
        leaked = [n for n in names if n in text]
        expect(not leaked, "the library search shows the %s %r" % (role, leaked))
    for text, message in (("", "tv_libsearchempty"), ("x" * 201, "tv_libsearchlong"), ("nothing-like-it", "tv_libsearchnone")):
        got, page = search_results(manager, text)
        expect(got == {} and 'id="%s"' % message in page, "the library search for %r does not say %s" % (text[:20], message))
    got, page = search_results(manager, '<b>"\'&' + word)
    expect(got == {} and "<b>" not in page and 'value="&lt;b&gt;&quot;&#39;&' in page,
           "the library search writes a hostile text unescaped")
    top = manager.get("page=DBIndex")["text"]
    expect('id="tv_libsearch" href="db?page=DBLibrarySearch"' in top and 'id="tv_hsearch"' in top,
           "the top page does not link the library search")


def never_set(visitors, did, fid, rid):
    """The library whose rights were never set, as its visitors post: each user adds a record
    and changes and deletes only his own; a guest adds, changes and deletes nothing, nor does the
    bulk deletion take anybody's record for him or for another user."""
    manager, reader, none, guest = (visitors[role] for role in ("manager", "reader", "none", "guest"))
    mine, answer = add_record(none, did, {fid: "nashi's"})
    expect(mine is not None, "a user could not add to a library with rights never set: %r" % code_of(answer))
    mine = mine or 0
    text = none.get("page=DBView&DID=%d" % did)["text"]
    offered = [name for name in ("replace", "delete", "relookup", "creator") if 'id="tv_bulk%s"' % name in text]
    expect(offered == ["replace", "delete", "relookup"], "a user with a record of his is offered %r" % offered)
    added = guest.post({"page": "DBRecordEdit", "rw": "in", "DID": did, str(fid): "a guest's", "CSRFTicket": guest.ticket()})
    expect(answer_kind(added) == LOGIN, "a guest's record answered %s" % answer_kind(added))
    for visitor, who, record, code in ((guest, "guest", rid, LOGIN), (reader, "other user", mine, "13723"),
                                       (none, "other user", rid, "13723")):
        changed = visitor.post({"page": "DBRecordEdit", "rw": "in", "DID": did, "RID": record, str(fid): "forged",
                                "CSRFTicket": visitor.ticket()})
        expect(answer_kind(changed) == code, "the %s's change of record %d answered %s" % (who, record, answer_kind(changed)))
    for visitor in (guest, reader):
        visitor.post({"page": "DBRecordDeleteAll", "rw": "in", "DID": did, "CSRFTicket": visitor.ticket()})
        deleted = visitor.post({"page": "DBRecordDelete", "rw": "in", "DID": did, "RID": mine, "CSRFTicket": visitor.ticket()})
        expect(answer_kind(deleted) in (LOGIN, "13725"), "another's delete answered %s" % answer_kind(deleted))
    rows = re.findall(r'<td class="tv-rnumber">(?:<a [^>]*>)?(\d+)', manager.get("page=DBView&DID=%d" % did)["text"])
    text = manager.get("page=DBView&DID=%d" % did)["text"]
    expect(sorted(int(r) for r in rows) == sorted([rid, mine]) and "forged" not in text and "a guest's" not in text,
           "the records after the refused posts: %r" % rows)
    for visitor, who, want in ((none, "creator", ["add", "delete", "edit"]), (reader, "other user", ["add"]),
                               (guest, "guest", [])):
        got = record_offers(visitor, did, mine)
        expect(got == want, "the %s is offered %r on the library with rights never set" % (who, got))
    edit_record(none, did, mine, fid, "changed")
    deleted = none.post({"page": "DBRecordDelete", "rw": "in", "DID": did, "RID": mine, "CSRFTicket": none.ticket()})
    expect("deleted=1" in deleted["location"], "the creator could not delete his record: %r" % code_of(deleted))
    text = none.get("page=DBView&DID=%d" % did)["text"]
    offered = [name for name in ("replace", "delete", "relookup", "creator") if 'id="tv_bulk%s"' % name in text]
    expect(offered == [], "a user whose one record is deleted is still offered %r" % offered)


def guest_adds_once(manager, guest, did, fid):
    """A library whose rights let guests add: a guest's record form saves once, as a user's does.
    Sent twice (a double click, a retry, Back and send) the second sending shows the record the
    first saved, told that it was not saved itself; a new showing saves anew."""
    set_rights(manager, did, "Guest", ["Read", "Create"])

    def numbers():
        text = manager.get("page=DBView&DID=%d" % did)["text"]
        return sorted(int(n) for n in re.findall(r'<td class="tv-rnumber">(?:<a [^>]*>)?(\d+)', text))

    before = numbers()
    form = form_fields(guest.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
    sent = [[name, "a guest's" if name == str(fid) else value] for name, value in form]
    first, again = guest.post(sent), guest.post(sent)
    rid = number_in(first["location"], "RID")
    expect(rid is not None and number_in(again["location"], "RID") == rid,
           "a guest's form sent twice: %r, then %r" % (first["location"] or code_of(first), again["location"] or code_of(again)))
    expect("saved=1" in first["location"] and "resent=1" in again["location"] and "saved=1" not in again["location"],
           "a guest's form sent twice is told %r, then %r" % (first["location"], again["location"]))
    expect(numbers() == sorted(before + [rid or 0]), "a guest's form sent twice made %r" % sorted(set(numbers()) - set(before)))
    rid2, answer = add_record(guest, did, {fid: "a guest's second"})
    expect(rid2 is not None and rid2 != rid, "a guest's new showing did not save a new record: %r" % code_of(answer))
    set_rights(manager, did, "Guest", ["Read"])


def creator_reads(manager, none):
    """A library where users add and only a record's creator reads, changes and deletes it (the
    usual request form): a user with no record there still finds it on the top page and opens
    its list (empty for him), adds a record through its form, sees it, deletes it, and still
    finds the library."""
    name = "\u7533\u8acb\u306e\u53d7\u4ed8"  # a name of its own on the top page
    did = create_library(manager, name, [("request", "String")])
    fid = int(re.search(r'<td class="tv-fid">(\d+)</td>', manager.get("page=DBFieldList&DID=%d" % did)["text"]).group(1))
    theirs, answer = add_record(manager, did, {fid: "the manager's request"})
    expect(theirs is not None, "the manager's request was not added: %r" % code_of(answer))
    for key, rights in (("All", []), ("Guest", []), ("User", ["Create"]), ("Creator", ["Read", "Write", "Delete"])):
        set_rights(manager, did, key, rights)

    def rows():
        listed = none.get("page=DBView&DID=%d" % did)
        expect(answer_kind(listed) == PAGE, "the user's own-records library answers %s" % answer_kind(listed))
        return sorted(int(r) for r in re.findall(r'<td class="tv-rnumber">(?:<a [^>]*>)?(\d+)', listed["text"]))

    def on_top(when):
        expect(name in none.get("page=DBIndex")["text"], "the top page hides the own-records library %s" % when)

    on_top("before his first record")
    expect(rows() == [], "the list shows a user with no record %r" % rows())
    mine, answer = add_record(none, did, {fid: "my request"})
    expect(mine is not None, "the user could not add his request: %r" % code_of(answer))
    expect(rows() == [mine or 0], "the list shows the user %r after his request %r" % (rows(), mine))
    on_top("with his record")
    deleted = none.post({"page": "DBRecordDelete", "rw": "in", "DID": did, "RID": mine or 0, "CSRFTicket": none.ticket()})
    expect("deleted=1" in deleted["location"], "the user could not delete his request: %r" % code_of(deleted))
    expect(rows() == [], "the list shows the user %r after his only record went" % rows())
    on_top("after his last record went")


def main():
    base, pages_dir = sys.argv[1:3]

    # The administrator: a password and three users on the first visit, guests kept out there
    # and let in afterwards on the settings page.
    accounts = {"none": "nashi", "reader": "yomu", "manager": "kanri"}
    markup = {}
    admin = install(base, [(account, account + "-pw") for account in accounts.values()],
                    admin=LintedVisitor(base, "admin", markup))
    guests = admin.post({"page": "DBAdminCreate", "CSRFTicket": ticket_of(admin, "page=DBAdminCreate"), "rw": "db",
                         "op": "guests", "DenyAnonymous": ""})
    expect("saved=1" in guests["location"], "guests were not let in: %r" % code_of(guests))
    # Letting guests in lets them read, not add folders to the shared tree.
    shown = admin.get("page=DBAdminCreate")["text"]
    expect('id="tv_guests0" value="" checked>' in shown and 'id="tv_create1" value="1" checked>' in shown and
           "\u30b2\u30b9\u30c8\u306f\u30d5\u30a9\u30eb\u30c0\u3092\u4f5c\u6210\u3067\u304d\u307e\u305b\u3093" in shown,
           "the settings page does not say that only users create folders on a fresh installation")
    ids = user_ids(admin)
    if sorted(ids) != sorted(accounts.values()):
        print("users not made through the pages: %r" % ids)
        return 1

    visitors = {"guest": LintedVisitor(base, "guest", markup)}
    for role, account in accounts.items():
        visitors[role] = LintedVisitor(base, role, markup)
        visitors[role].login(account, account + "-pw")
        if 'class="tv-user"' not in visitors[role].get("page=DBIndex")["text"]:
            print("%s could not log in: %s" % (account, visitors[role].get("page=DBIndex")["text"][-1500:]))
            return 1
    manager, reader, none, guest = visitors["manager"], visitors["reader"], visitors["none"], visitors["guest"]

    # The manager's library: its creator manages it; nobody else may do anything but the
    # reader read. A second library stays open to all.
    did = create_library(manager, SECRETS[0], [(SECRETS[2], "String")], memo=SECRETS[1])
    listed = manager.get("page=DBFieldList&DID=%d" % did)["text"]
    fid = int(re.search(r'<td class="tv-fid">(\d+)</td>', listed).group(1))
    opened = create_library(manager, OPEN_NAME, [("memo", "String")])
    own = create_library(none, "own", [("code", "String")])
    fresh = create_library(manager, "fresh", [("entry", "String")])
    fresh_fid = int(re.search(r'<td class="tv-fid">(\d+)</td>', manager.get("page=DBFieldList&DID=%d" % fresh)["text"]).group(1))
    frid, answer = add_record(manager, fresh, {fresh_fid: "the manager's"})
    expect(frid is not None, "the manager's record of the library with rights never set was not added: %r" % code_of(answer))
    rid, answer = add_record(manager, did, {fid: SECRETS[3]})
    expect(rid is not None, "the manager's record was not added: %r" % code_of(answer))
    # A totaling of the library, counting its records by the field.
    totaling = manager.post({"page": "DBTotalingEdit", "CSRFTicket": manager.ticket(), "rw": "in", "DID": did,
                             "Type": "Count", "Name": "count", "SubFID1": fid, "SID": "s"})
    tid = number_in(totaling["location"], "saved")
    expect(tid is not None, "the manager's totaling was not added: %r" % code_of(totaling))
    # A view of the library, made on its list page.
    view = manager.post({"page": "DBViewEdit", "CSRFTicket": manager.ticket(), "rw": "in", "DID": did, "op": "add",
                         "Name": "view"})
    vid = number_in(view["location"], "VID")
    expect(vid is not None, "the manager's view was not added: %r" % code_of(view))
    give_entry(manager, did, ids["kanri"])
    set_rights(manager, did, ids["kanri"], ["Read", "Write", "Create", "Delete"])
    give_entry(manager, did, ids["yomu"])
    set_rights(manager, did, ids["yomu"], ["Read"])
    close_to_others(manager, did)
    # The managers page sent back as it is shown keeps the creator its only manager.
    shown = form_fields(manager.get("page=DBLibraryManagers&DID=%d" % did)["text"], "tv_managerform")
    expect(shown.count([str(ids["kanri"]), "15"]) == 1 and not [f for f in shown if f[0] in ("All", "User", "Guest")],
           "the managers page shows %r" % shown)
    kept = manager.post(shown)
    expect("saved=1" in kept["location"], "the managers were not saved: %r" % code_of(kept))
    # Nobody can be left to manage it, and its manager cannot drop himself.
    for fields, code in (({}, "13774"), ({str(ids["yomu"]): "15"}, "13784")):
        answer = manager.post(dict({"page": "DBLibraryManagers", "CSRFTicket": manager.ticket(), "rw": "db", "DID": did}, **fields))
        expect(answer["location"] == "" and code_of(answer) == code, "managers %r: %r" % (fields, code_of(answer)))

    # The table: every page has its row, every role gets what its row says, and whoever may not
    # read the library learns none of its texts.
    pages = sorted(f[:-5] for f in os.listdir(pages_dir) if f.endswith(".html") and not f.startswith("part."))
    rowless = sorted(set(pages) - {row[0] for row in TABLE})
    expect(not rowless, "pages without a row in the gate table: %r" % rowless)
    values = {"did": did, "rid": rid or 0, "fid": fid, "open": opened, "own": own, "user": ids["nashi"], "tid": tid or 0,
              "vid": vid or 0, "fresh": fresh, "frid": frid or 0}
    for page, query, expected in TABLE:
        url = "page=" + page + query % values
        for role in ROLES:
            answer = visitors[role].get(url)
            got = answer_kind(answer)
            expect(got == expected[role], "%s as %s: %s, not %s" % (url, role, got, expected[role]))
            expect("tv_firstform" not in answer["text"], "%s as %s still offers to set the administrator's password" % (url, role))
            if role in ("guest", "none"):
                leaked = [s for s in SECRETS if s in answer["text"]]
                expect(not leaked, "%s as %s shows %r" % (url, role, leaked))
    # A page that is not there is the Japanese error page under the header bar, for everyone.
    for role in ROLES:
        text = visitors[role].get("page=DBNoSuchPage")["text"]
        expect('role="banner"' in text and 'id="tv_htop"' in text and "\u6307\u5b9a\u3055\u308c\u305f\u30da\u30fc\u30b8\u306f\u3042\u308a\u307e\u305b\u3093" in text,
               "a page that is not there is shown to the %s as %r" % (role, text[-600:]))
    # The texts the others must not see are there for those who may read.
    for role in ("reader", "manager"):
        expect(SECRETS[0] in visitors[role].get("page=DBIndex")["text"], "the top page hides the library from its %s" % role)
        for query in ("page=DBView&DID=%d" % did, "page=DBSearchResult&DID=%d&Text=9876" % did):
            expect(SECRETS[3] in visitors[role].get(query)["text"], "%s: the %s does not see the value" % (query, role))
        found, _ = search_results(visitors[role], SECRETS[3])
        expect(found == {did: (1, [rid])}, "the library search finds %r for the %s" % (found, role))
    for role in ROLES:
        expect(OPEN_NAME in visitors[role].get("page=DBIndex")["text"], "the open library is hidden from the %s" % role)
    # The totaling list offers its reader runs only; changing them is for the manager.
    for role in ("reader", "manager"):
        text = visitors[role].get("page=DBTotalingList&DID=%d" % did)["text"]
        expect("page=DBTotaling&amp;DID=%d&amp;TID=%d" % (did, tid or 0) in text, "the %s is not offered the run" % role)
        offered = "page=DBTotalingEdit&amp;DID=%d" % did in text or 'name="CSRFTicket"' in text
        expect(offered == (role == "manager"), "changing totalings is %soffered to the %s" % ("" if offered else "not ", role))
    # The rights and managers pages are linked from the library's pages for its manager only.
    for role in ROLES:
        text = visitors[role].get("page=DBView&DID=%d" % opened)["text"]
        linked = "page=DBLibraryRights&amp;DID=%d" % opened in text and "page=DBLibraryManagers&amp;DID=%d" % opened in text
        expect(linked == (role == "manager"), "the rights pages are %slinked for the %s" % ("" if linked else "not ", role))

    # The list offers each bulk action to those who may take it: who may change or delete no
    # record is offered none that changes or deletes (it would act on no record); on the library
    # with rights never set a user changes and deletes what he added, so only once he has added
    # a record (never_set).
    bulk_offers = [(did, "reader", []), (did, "manager", ["replace", "delete", "relookup", "creator"]),
                   (fresh, "guest", []), (fresh, "none", []),
                   (fresh, "manager", ["replace", "delete", "relookup", "creator"])]
    for library, role, want in bulk_offers:
        text = visitors[role].get("page=DBView&DID=%d" % library)["text"]
        offered = [name for name in ("replace", "delete", "relookup", "creator") if 'id="tv_bulk%s"' % name in text]
        expect(offered == want, "the list of library %d offers the %s %r" % (library, role, offered))
    # Who may only read is offered neither adding, changing nor deleting records.
    for role, want in (("reader", []), ("manager", ["add", "delete", "edit"])):
        got = record_offers(visitors[role], did, rid or 0)
        expect(got == want, "the %s is offered %r on the library's pages" % (role, got))
    library_search(manager, visitors, ids)

    # What they post is refused as what they ask for, and changes nothing.
    forged = [
        ({"page": "DBRecordEdit", "rw": "in", "DID": did, str(fid): "forged"}, {"guest": LOGIN, "none": "13724", "reader": "13724"}),
        ({"page": "DBRecordEdit", "rw": "in", "DID": did, "RID": rid, str(fid): "forged"},
         {"guest": LOGIN, "none": "13723", "reader": "13723"}),
        ({"page": "DBRecordDelete", "rw": "in", "DID": did, "RID": rid}, {"guest": LOGIN, "none": "13725", "reader": "13725"}),
        ({"page": "DBLibraryRights", "rw": "in", "DID": did, "FID": 0, "Key": "All", "op": "set", "Read": "1"},
         {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBLibraryManagers", "rw": "db", "DID": did, "All": "15"}, {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBLibrarySettings", "rw": "di", "DID": did, "Name": "forged"}, {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBLibraryDelete", "rw": "di", "DID": did}, {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBLibraryDefault", "rw": "in", "DID": did, "op": "add", "UID": "User"},
         {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBLibraryIndex", "rw": "in", "DID": did}, {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBLibraryLog", "rw": "di", "DID": did, "RecordList": "1"}, {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBMailRecordSetting", "rw": "di", "DID": did, "op": "start"}, {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBMailRecordSetting", "rw": "di", "DID": did, "op": "delete"}, {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBMailRecordReceive", "rw": "di", "DID": did, "op": "receive"}, {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBMailRecordReceive", "rw": "di", "DID": did, "op": "remove", "RemoveUID": "1"},
         {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBNotificationEdit", "rw": "di", "DID": did, "op": "save", "Name": "forged", "Subject": "s", "Type": "1"},
         {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBNotificationList", "rw": "di", "DID": did, "CID": 1}, {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBCustomize", "rw": "in", "DID": did, "op": "header", "Logo": "Text", "LogoText": "forged"},
         {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBCustomizeMenu", "rw": "in", "DID": did, "op": "save", "Query": "on"},
         {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBPresets", "rw": "in", "DID": did, "Name": "forged"}, {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBRecordDeleteAll", "rw": "in", "DID": did}, {"guest": LOGIN, "none": "13722"}),
        ({"page": "DBRecordReplace", "rw": "in", "DID": did, "FID": fid, "ReplaceType": "1", "NewStr": "forged"},
         {"guest": LOGIN, "none": "13722"}),
        ({"page": "DBRecordCreator", "rw": "in", "DID": did, "UID": ids["nashi"]}, {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBFieldOrder", "rw": "in", "DID": did, "FID": fid}, {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBFieldList", "rw": "in", "DID": did, "FID": fid}, {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBRecord", "rw": "in", "DID": did, "RID": rid, "ForcedUnlock": "1"},
         {"guest": LOGIN, "none": "13722", "reader": "13776"}),
        ({"page": "DBTotalingEdit", "rw": "in", "DID": did, "Type": "Count", "Name": "forged", "SubFID1": fid},
         {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBTotalingEdit", "rw": "in", "DID": did, "TID": tid, "Type": "Count", "Name": "forged"},
         {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBTotalingEdit", "rw": "in", "DID": did, "TID": tid, "Delete": "1"},
         {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBTotalingList", "rw": "in", "DID": did, "TID": tid}, {"guest": LOGIN, "none": "13722", "reader": "13776"}),
        ({"page": "DBViewEdit", "rw": "in", "DID": did, "op": "add", "Name": "forged"},
         {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBViewList", "rw": "in", "DID": did, "VID": vid, "op": "delete"},
         {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBViewEdit", "rw": "in", "DID": did, "VID": vid, "op": "rename", "Name": "forged"},
         {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBViewCalendar", "rw": "in", "DID": did, "VID": vid, "op": "category", "CategoryFID": fid},
         {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBFormViewList", "rw": "in", "DID": did, "op": "add", "Name": "forged"},
         {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBFormViewEdit", "rw": "in", "DID": did, "FVID": 9999, "op": "modify", "AID": fid},
         {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBFormViewFormat", "rw": "in", "DID": did, "FVID": 9999, "FIDS": fid, "op": "format"},
         {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBRecordCopyEdit", "rw": "in", "DID": did, "Name": "forged", "DestDID": opened, "CC": 1,
          "SrcFID1": fid, "DestFID1": fid}, {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBRecordCopyList", "rw": "in", "DID": did, "RCID": 1, "op": "delete"},
         {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        ({"page": "DBTemplateEdit", "rw": "di", "DID": did, "Name": "forged"},
         {"guest": LOGIN, "none": "13776", "reader": "13776"}),
        # The reader may run copies, but there is no such definition.
        ({"page": "DBRecordCopyRun", "rw": "in", "DID": did, "RCID": 9999, "Sel": "all"},
         {"guest": LOGIN, "none": "13722", "reader": "501"}),
        # The administration of groups, users and settings, sent by those who are no administrator.
        ({"page": "DBFolderEdit", "rw": "db", "op": "add", "ID": 0, "Name": "forged"}, {"guest": LOGIN}),
        ({"page": "DBAdminGroups", "rw": "of", "op": "add", "Name": "forged"}, dict.fromkeys(ROLES, ADMIN)),
        ({"page": "DBAdminGroups", "rw": "of", "op": "deleteall"}, dict.fromkeys(ROLES, ADMIN)),
        ({"page": "DBAdminUserImport", "rw": "of", "op": "deleteall"}, dict.fromkeys(ROLES, ADMIN)),
        ({"page": "DBAdminUserEdit", "rw": "of", "op": "groups", "ID": ids["nashi"], "AddGroup": "1", "AID": "1"},
         dict.fromkeys(ROLES, ADMIN)),
        ({"page": "DBAdminSettings", "rw": "db", "op": "guests", "DenyAnonymous": "1"}, dict.fromkeys(ROLES, ADMIN)),
        ({"page": "DBMailServer", "rw": "db", "SMTP": "", "NotifyURL": "1", "NotifyURLString": "http://forged/"},
         dict.fromkeys(ROLES, ADMIN)),
        ({"page": "DBAdminSettings", "op": "admins", "All": "1"}, dict.fromkeys(ROLES, ADMIN)),
        ({"page": "DBAdminPasswordLimit2", "Password": "forged-pw", "Retype": "forged-pw"}, dict.fromkeys(ROLES, ADMIN)),
        ({"page": "DBPassword", "rw": "of", "OldPassword": "", "Password": "forged-pw", "Retype": "forged-pw"},
         {"guest": LOGIN}),
        # The first visit's form sent again once the password is set.
        ({"page": "DBAdminPassword", "rw": "db", "First": "1", "Password": "forged", "Retype": "forged", "DenyAnonymous": "1"},
         dict.fromkeys(ROLES, ADMIN)),
        ({"page": "DBAdminOmbrel", "rw": "db", "op": "connect", "ConnectOmbrel": "7", "ConnectDir": "forged"},
         dict.fromkeys(ROLES, ADMIN)),
        ({"page": "DBAdminOmbrel", "rw": "db", "op": "import"}, dict.fromkeys(ROLES, ADMIN)),
    ]
    for form, expected in forged:
        for role, code in expected.items():
            answer = visitors[role].post(dict(form, CSRFTicket=visitors[role].ticket()))
            got = answer_kind(answer)
            expect(answer["location"] == "" and got == code, "%s %s as %s: %s" % (form["page"], form.get("RID", ""), role, got))
    text = manager.get("page=DBView&DID=%d" % did)["text"]
    expect(SECRETS[3] in text and "forged" not in text, "refused posts changed the records or the library's settings")
    totalings = re.findall(r'<td class="tv-totname">([^<]*)</td>', manager.get("page=DBTotalingList&DID=%d" % did)["text"])
    expect(totalings == ["count"], "refused posts changed the totalings: %r" % totalings)
    views = re.findall(r'<td class="vl-name"><a [^>]*>([^<]*)</a>', manager.get("page=DBViewList&DID=%d" % did)["text"])
    expect(views == ["view"], "refused posts changed the views: %r" % views)
    expect(answer_kind(none.get("page=DBView&DID=%d" % did)) == "13722", "a refused post opened the library")
    expect('id="tv_guests0" value="" checked>' in admin.get("page=DBAdminCreate")["text"], "a refused post turned guests away")
    expect("forged" not in guest.get("page=DBIndex")["text"], "a guest's refused folder was made")
    expect(user_ids(admin) == ids and "forged" not in admin.get("page=DBAdminGroups")["text"],
           "refused posts changed the users or groups")
    # The duplicates refused above made no field; the manager's is taken.
    design = re.findall(r'<td class="tv-fid">(\d+)</td>', manager.get("page=DBFieldList&DID=%d" % did)["text"])
    expect(design == [str(fid)], "refused posts changed the fields: %r" % design)
    copied = manager.post({"page": "DBFieldList", "rw": "in", "DID": did, "FID": fid, "CSRFTicket": manager.ticket()})
    expect(number_in(copied["location"], "copied") is not None, "the manager's duplicate answered %s" % answer_kind(copied))

    # Users add records and only their creators change or delete them.
    set_rights(manager, opened, "All", [])
    set_rights(manager, opened, "User", ["Read", "Create"])
    set_rights(manager, opened, "Creator", ["Write", "Delete"])
    set_rights(manager, opened, "Guest", [])
    open_fid = int(re.search(r'<td class="tv-fid">(\d+)</td>', manager.get("page=DBFieldList&DID=%d" % opened)["text"]).group(1))
    own, answer = add_record(reader, opened, {open_fid: "mine"})
    expect(own is not None, "a user could not add a record: %r" % code_of(answer))
    own = own or 0
    for what, query, code in (("change", "page=DBRecordEdit&DID=%d&RID=%d", "13723"),
                              ("delete", "page=DBRecordDelete&DID=%d&RID=%d", "13725")):
        got = answer_kind(none.get(query % (opened, own)))
        expect(got == code, "another user may %s the record: %s" % (what, got))
        expect(answer_kind(reader.get(query % (opened, own))) == PAGE, "the creator may not %s his record" % what)
    refused = none.post({"page": "DBRecordDelete", "rw": "in", "DID": opened, "RID": own, "CSRFTicket": none.ticket()})
    expect(answer_kind(refused) == "13725", "another user's delete answered %s" % answer_kind(refused))
    expect(answer_kind(guest.get("page=DBView&DID=%d" % opened)) == LOGIN, "a guest reads the users' library")
    # Each user is offered adding, and changing and deleting only his own records; a guest let
    # in to read is offered nothing.
    set_rights(manager, opened, "Guest", ["Read"])
    for visitor, who, want in ((reader, "creator", ["add", "delete", "edit"]), (none, "other user", ["add"]),
                               (guest, "guest", [])):
        got = record_offers(visitor, opened, own)
        expect(got == want, "the %s is offered %r on the users' library" % (who, got))
    deleted = reader.post({"page": "DBRecordDelete", "rw": "in", "DID": opened, "RID": own, "CSRFTicket": reader.ticket()})
    expect("deleted=1" in deleted["location"], "the creator could not delete his record: %r" % code_of(deleted))
    guest_adds_once(manager, guest, opened, open_fid)

    never_set(visitors, fresh, fresh_fid, frid or 0)
    creator_reads(manager, none)

    for (where, message), roles in sorted(markup.items()):
        expect(False, "%s as %s: %s" % (where, "/".join(roles), message))
    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
