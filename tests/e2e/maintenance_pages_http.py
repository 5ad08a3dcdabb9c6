"""The maintenance window over HTTP, from an empty program directory: the administrator sets a
window from now to midnight with a message on its page; from then on only the browser holding
the window's "maint" cookie reaches the maintenance page, and everybody else (a guest, a user, a
forged cookie of the same length, the holder on any other page) gets 10105 with the message,
escaped; cancelled, everybody is let in again.

    maintenance_pages_http.py BASE_URL

Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import os
import re
import sys
import time
import urllib.error
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint  # noqa: E402
from field_pages_http import Visitor, add_record, code_of, create_library, expect, failures, install  # noqa: E402

MESSAGE = "\u30b7\u30b9\u30c6\u30e0\u66f4\u65b0\u4e2d <b>&</b>"
SHOWN = "\u30b7\u30b9\u30c6\u30e0\u66f4\u65b0\u4e2d &lt;b&gt;&amp;&lt;/b&gt;"


def with_cookie(base, query, cookie):
    """One request carrying only the given cookie header: status, error code and text."""
    request = urllib.request.Request(base + "/db?" + query, headers={"Cookie": cookie})
    try:
        response = urllib.request.urlopen(request)
    except urllib.error.HTTPError as error:
        response = error
    text = response.read().decode("cp932", "replace")
    return {"status": response.status, "location": "", "error": response.headers.get("X-Torvik-Error", ""),
            "text": text}


def refused_with_message(answer, who):
    expect(code_of(answer) == "10105", "%s: not refused for the window: %r" % (who, code_of(answer)))
    expect(SHOWN in answer["text"], "%s: the window's message is not shown escaped" % who)


def ticket_on(visitor, query):
    found = re.search(r'name="CSRFTicket" value="([^"]*)"', visitor.get(query)["text"])
    return found.group(1) if found else ""


def maintenance_work(base, admin, did):
    """The holder's maintenance pages during the window: the store downloaded, the library
    optimised and restored, the creation-time indexes repaired to the end."""
    for name in ("DBFileQel", "DBRestore", "DBOptimizeSelect", "DBRepairCreateTimeIndexConfirm"):
        text = admin.get("page=" + name)["text"]
        lint(text, name)
        expect('page=%s"' % name in admin.get("page=DBMaintenanceTime")["text"], "no link to " + name)
    expect('page=DBFileQel&amp;dl=%d&amp;ct=1"' % did in admin.get("page=DBFileQel")["text"],
           "the library is not offered for download")
    response = admin.opener.open(base + "/db?page=DBFileQel&dl=%d&ct=1" % did)
    data = response.read()
    expect(response.headers.get("Content-Type", "") == "application/octet-stream" and len(data) > 100
           and b"<html" not in data[:200].lower(), "the store file was not sent: %r" % data[:100])
    expect(".qel" in response.headers.get("Content-Disposition", ""), "the download is not named as a store file")

    lint(admin.get("page=DBOptimize&DID=%d" % did)["text"], "DBOptimize")
    answer = admin.post({"page": "DBOptimize", "CSRFTicket": ticket_on(admin, "page=DBOptimize&DID=%d" % did),
                         "DID": did})
    expect("optimized=%d" % did in answer["location"], "not optimised: %r" % (code_of(answer) or answer["text"][:300]))
    answer = admin.post({"page": "DBRestore", "CSRFTicket": ticket_on(admin, "page=DBRestore"), "DID": did})
    expect("restored=%d" % did in answer["location"], "not restored: %r" % (code_of(answer) or answer["text"][:300]))

    # The repair's page asked for without its form is sent to the confirmation.
    answer = admin.get("page=DBRepairCreateTimeIndex")
    expect(answer["status"] == 302 and "page=DBRepairCreateTimeIndexConfirm" in answer["location"],
           "the repair's page by GET: %r %r %r" % (answer["status"], answer["location"], answer["text"][:200]))
    ticket = ticket_on(admin, "page=DBRepairCreateTimeIndexConfirm")
    expect(ticket != "", "the holder is not offered the repair")
    step, rounds = "0", 0
    while step and rounds < 20:
        answer = admin.post({"page": "DBRepairCreateTimeIndex", "CSRFTicket": ticket, "rw": "di", "s0": step})
        text = answer["text"] or repr(answer)
        found = re.search(r'name="s0" value="(-?\d+)"', text)
        step, rounds = (found.group(1) if found else ""), rounds + 1
    lint(text, "DBRepairCreateTimeIndex")
    expect('id="tv_done"' in text and '<span id="tv_libcount">1</span>' in text,
           "the repair did not end with the one library: %r" % text[-600:])


def main():
    base = sys.argv[1]
    admin = install(base, [("hanako", "hana-pw")])
    user, guest = Visitor(base), Visitor(base)
    user.login("hanako", "hana-pw")
    did = create_library(user, "maint", [("\u4ef6\u540d", "Text")])
    heads = re.findall(r'id="tv_head(\d+)"', user.get("page=DBView&DID=%d" % did)["text"])
    rid, answer = add_record(user, did, {int(heads[0]) if heads else 1: "beforewindow"})
    expect(rid is not None, "the record was not added: %r" % (code_of(answer) or answer["text"][:500]))
    expect("beforewindow" in user.get("page=DBView&DID=%d" % did)["text"], "the record is not listed")
    expect('page=DBMaintenanceTime"' in admin.get("page=DBAdmin")["text"], "no link to the window's page")

    page = lint(admin.get("page=DBMaintenanceTime")["text"], "DBMaintenanceTime")
    ticket = re.search(r'name="CSRFTicket" value="([^"]*)"', page).group(1)
    # An end before the start is refused with its code, and nothing is set.
    answer = admin.post({"page": "DBMaintenanceTime", "CSRFTicket": ticket, "SetHour": "9", "SetMinute": "0",
                         "EndHour": "9", "EndMinute": "0", "Text": MESSAGE})
    expect(code_of(answer) == "10414", "a window ending at its start: %r" % code_of(answer))
    expect(guest.get("page=DBIndex")["status"] == 200, "a refused window shut the guest out")
    # A post without the ticket changes nothing.
    answer = admin.post({"page": "DBMaintenanceTime", "SetHour": "0", "SetMinute": "0", "EndHour": "24",
                         "EndMinute": "0", "Text": MESSAGE})
    expect(code_of(guest.get("page=DBIndex")) == "", "a post without its ticket set a window")

    now = time.localtime()
    answer = admin.post({"page": "DBMaintenanceTime", "CSRFTicket": ticket, "SetHour": str(now.tm_hour),
                         "SetMinute": str(now.tm_min), "EndHour": "24", "EndMinute": "0", "Text": MESSAGE})
    expect("saved=1" in answer["location"], "the window was not saved: %r" % (code_of(answer) or answer["text"][:300]))
    key = ""
    for handler in admin.opener.handlers:
        if hasattr(handler, "cookiejar"):
            key = next((c.value for c in handler.cookiejar if c.name == "maint"), "")
    expect(len(key) > 0, "no maint cookie for the administrator")

    shown = lint(admin.get("page=DBMaintenanceTime&saved=1")["text"], "DBMaintenanceTime in the window")
    expect('id="tv_saved"' in shown and 'id="tv_holder"' in shown, "the holder's page does not say the window is set")
    expect(SHOWN in shown and MESSAGE not in shown, "the message is not shown escaped on the window's page")

    refused_with_message(guest.get("page=DBIndex"), "a guest")
    refused_with_message(user.get("page=DBIndex"), "a user")
    refused_with_message(user.get("page=DBMaintenanceTime"), "a user on the window's page")
    refused_with_message(admin.get("page=DBIndex"), "the holder on another page")
    forged = "".join("0" if ch != "0" else "1" for ch in key)
    refused_with_message(with_cookie(base, "page=DBMaintenanceTime", "maint=" + forged), "a forged cookie")
    refused_with_message(with_cookie(base, "page=DBMaintenanceTime", "maint="), "an empty cookie")

    maintenance_work(base, admin, did)

    # A window about to end says so before long work is started in it; one that lasts does not
    # (away from midnight, where a window cannot be set minutes ahead).
    now = time.localtime()
    if now.tm_hour < 23 or now.tm_min < 40:
        expect('id="tv_ending"' not in admin.get("page=DBMaintenanceTime")["text"], "a window to midnight says it is ending")
        page = admin.get("page=DBMaintenanceTime")["text"]
        ticket = re.search(r'name="CSRFTicket" value="([^"]*)"', page).group(1)
        answer = admin.post({"page": "DBMaintenanceTime", "CSRFTicket": ticket, "op": "minutes", "Minutes": "5"})
        expect("saved=1" in answer["location"], "five minutes from now: %r" % (code_of(answer) or answer["text"][:300]))
        shown = lint(admin.get("page=DBMaintenanceTime")["text"], "DBMaintenanceTime at the window's end")
        expect('id="tv_ending"' in shown, "a window ending in five minutes does not say so")

    page = admin.get("page=DBMaintenanceTime")["text"]
    ticket = re.search(r'name="CSRFTicket" value="([^"]*)"', page).group(1)
    answer = admin.post({"page": "DBMaintenanceTime", "CSRFTicket": ticket, "op": "cancel", "Cancel": "1"})
    expect("cancelled=1" in answer["location"], "not cancelled: %r" % (answer,))
    for who, visitor in (("guest", guest), ("user", user)):
        answer = visitor.get("page=DBIndex")
        expect(answer["status"] == 200 and code_of(answer) == "", "%s still shut out: %r" % (who, code_of(answer)))
    # The library came through the optimisation and the restore with its record.
    expect("beforewindow" in user.get("page=DBView&DID=%d" % did)["text"], "the record is gone after the window")
    # Without a window the repair is refused by name.
    answer = admin.post({"page": "DBRepairCreateTimeIndex", "CSRFTicket": ticket, "rw": "di", "s0": "0"})
    expect(code_of(answer) == "13660", "the repair ran without the window's key: %r" % code_of(answer))

    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
