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
from field_pages_http import Visitor, code_of, expect, failures, install  # noqa: E402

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


def main():
    base = sys.argv[1]
    admin = install(base, [("hanako", "hana-pw")])
    user, guest = Visitor(base), Visitor(base)
    user.login("hanako", "hana-pw")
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

    page = admin.get("page=DBMaintenanceTime")["text"]
    ticket = re.search(r'name="CSRFTicket" value="([^"]*)"', page).group(1)
    answer = admin.post({"page": "DBMaintenanceTime", "CSRFTicket": ticket, "op": "cancel", "Cancel": "1"})
    expect("cancelled=1" in answer["location"], "not cancelled: %r" % (answer,))
    for who, visitor in (("guest", guest), ("user", user)):
        answer = visitor.get("page=DBIndex")
        expect(answer["status"] == 200 and code_of(answer) == "", "%s still shut out: %r" % (who, code_of(answer)))

    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
