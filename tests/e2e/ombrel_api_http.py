"""The Ombrel connection and the API page over HTTP, from an empty program directory.

The fixture installation of the other product is a folder the test makes beside the program
directory: its program file, and as its users store a copy of the users store that the pages made
(hanako and jiro); taro is added afterwards, so he is this installation's own user only. On
"DBAdminOmbrel" the administrator connects it (a folder without the product is refused with
13778), hanako logs in from the connected data and taro cannot, then the administrator takes the
connected users over after a confirmation: the dated backup holds the old store, hanako still logs
in. The API page answers XML under one header block; a product token made here with python3's
hmac, hashlib, base64 and urllib and the installation's secret file gets the API cookie, which
python3 checks, and with it a user logs in; a token of the public salt gets nothing.

    ombrel_api_http.py BASE_URL PROGRAM_DIR FIXTURE_DIR

Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import base64
import hashlib
import hmac
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bulk_pages_http import lint  # noqa: E402
from field_pages_http import (Visitor, code_of, create_library, expect, field_rows, form_fields, install,  # noqa: E402
                              verdict)
from gate_table_http import user_ids  # noqa: E402

SALT = b"Wd3kP8"


def encode(plain):
    return urllib.parse.quote_plus(base64.b64encode(bytes((b * 2) % 256 for b in plain)).decode(), safe="")


def decode(text):
    return bytes(b // 2 for b in base64.b64decode(urllib.parse.unquote_plus(text)))


def login_account(base, account, password):
    """(the visitor, whether the header then names the account's user)."""
    visitor = Visitor(base)
    visitor.login(account, password)
    shown = re.search(r'<span class="tv-user">([^<]*)</span>', visitor.get("page=DBIndex")["text"])
    return visitor, shown is not None and shown.group(1) == account


def api(base, query, cookie=None, fields=None):
    """(status, headers, body bytes) of the API page, as a product calls it."""
    data = urllib.parse.urlencode(fields).encode() if fields is not None else None
    request = urllib.request.Request(base + "/db?" + query, data=data)
    if cookie:
        request.add_header("Cookie", "TK_API=" + cookie)
    with urllib.request.urlopen(request) as response:
        return response.status, response.headers, response.read()


def element(body, name):
    found = re.search(rb"<%s>([^<]*)</%s>" % (name.encode(), name.encode()), body)
    return found.group(1).decode() if found else None


def main():
    base, program, fixture = sys.argv[1:4]
    data = os.path.join(program, "tva", "data")
    admin = install(base, [("hanako", "hana-pw"), ("jiro", "jiro-pw")])

    # A User field whose users were chosen before the connection (its change time a second
    # before it): afterwards its form offers the list unticked and says why, so that the form sent
    # back as shown does not keep numbers of the old user list.
    owner = Visitor(base)
    owner.login("hanako", "hana-pw")
    did = create_library(owner, "menu", [("who", "User")])
    fid = (field_rows(owner.get("page=DBFieldList&DID=%d" % did)["text"]) or [(0,)])[0][0]
    uid = user_ids(admin).get("hanako", 0)
    menu = "page=DBFieldEdit&DID=%d&FID=%d" % (did, fid)
    owner.post(form_fields(owner.get(menu)["text"], "tv_fieldform") + [["UID", str(uid)]])
    ticked = 'id="tv_uid%d" value="%d" checked' % (uid, uid)
    before = owner.get(menu)["text"]
    expect(ticked in before and "tv_staleusers" not in before, "the user menu was not saved as chosen")
    time.sleep(1.1)

    # The administration page leads to the connection page.
    expect("page=DBAdminOmbrel" in admin.get("page=DBAdmin")["text"], "the administration page has no link to the connection")
    install_dir = os.path.join(fixture, "Ombrel Server")
    os.makedirs(os.path.join(install_dir, "data"))
    with open(os.path.join(install_dir, "ombrel.exe"), "wb") as program_file:
        program_file.write(b"program")
    shutil.copyfile(os.path.join(data, "dbuser.odb"), os.path.join(install_dir, "data", "ombrel.odb"))
    form = dict(form_fields(admin.get("page=DBAdminUserEdit")["text"], "tv_userform"))
    form.update({"Name": "taro", "Account": "taro", "Password": "taro-pw", "Retype": "taro-pw"})
    expect("added=" in admin.post(form)["location"], "taro was not added")

    page = lint(admin.get("page=DBAdminOmbrel")["text"], "DBAdminOmbrel")
    fields = form_fields(page, "tv_connectform")
    expect(fields, "the connection page has no form")

    def connect(mode, folder, op="connect"):
        values = {"ConnectOmbrel": str(mode), "ConnectDir": folder}
        sent = [[name, values.get(name, value)] for name, value in fields if name not in ("ConnectOmbrel", "op")]
        sent += [["ConnectOmbrel", str(mode)], ["op", op]]
        return admin.post(sent)

    refused = connect(1, fixture)
    expect(code_of(refused) == "13778", "a folder without the product: %r" % (code_of(refused) or refused["location"]))
    expect(login_account(base, "taro", "taro-pw")[1], "a refused connection changed the users")
    answer = connect(1, install_dir + "/")
    expect("saved=1" in answer["location"], "the connection was not saved: %r" % code_of(answer))
    shown = lint(admin.get("page=DBAdminOmbrel")["text"], "DBAdminOmbrel connected")
    expect("Ombrel Server" in shown and 'id="tv_mode1" value="1" checked' in shown, "the page does not show the connection")
    expect(login_account(base, "hanako", "hana-pw")[1], "hanako cannot log in from the connected data")
    expect(not login_account(base, "taro", "taro-pw")[1], "taro, who is not in the connected data, logged in")

    # The takeover asks first.
    confirm = lint(admin.get("page=DBAdminOmbrel&confirm=1")["text"], "DBAdminOmbrel confirm")
    take = form_fields(confirm, "tv_importform")
    expect(take, "no confirmation form")
    before = open(os.path.join(data, "dbuser.odb"), "rb").read()
    answer = admin.post(take)
    expect("imported=1" in answer["location"], "the takeover failed: %r" % code_of(answer))
    backups = [name for name in os.listdir(data) if re.fullmatch(r"dbuser\.odb\.\d{14}", name)]
    expect(len(backups) == 1, "backups: %r" % os.listdir(data))
    if backups:
        expect(open(os.path.join(data, backups[0]), "rb").read() == before, "the backup is not the old store")
    expect(login_account(base, "hanako", "hana-pw")[1], "hanako cannot log in after the takeover")
    expect(not login_account(base, "taro", "taro-pw")[1], "taro logged in after the takeover")
    expect('id="tv_current">' in admin.get("page=DBAdminOmbrel")["text"] and
           'id="tv_mode0" value="0" checked' in admin.get("page=DBAdminOmbrel")["text"], "still connected after the takeover")

    owner = Visitor(base)
    owner.login("hanako", "hana-pw")
    after = lint(owner.get(menu)["text"], "a user menu chosen before the connection")
    expect(ticked not in after and 'id="tv_staleusers"' in after,
           "the user menu chosen before the connection is offered as it was")

    # The API page: XML after one header block; the version check.
    status, headers, body = api(base, "page=TKApi&ct=1&ApiVersion=1.01")
    expect(headers.get_all("Content-Type") == ["text/xml; charset=Shift_JIS"], "content types: %r" % headers.get_all("Content-Type"))
    expect(body.startswith(b"<?xml") and element(body, "version") == "1", "the API page: %r" % body[:200])
    with tempfile.NamedTemporaryFile(suffix=".xml") as xml:
        xml.write(body)
        xml.flush()
        run = subprocess.run(["xmllint", "--noout", xml.name], capture_output=True, text=True, errors="replace")
        expect(run.returncode == 0 and not run.stderr, "xmllint: %s" % run.stderr)
    expect(element(api(base, "page=TKApi&ct=1&ApiVersion=2.0")[2], "version") == "0", "version 2.0 was accepted")

    # The product token both ways with the secret file; the public salt gets nothing.
    secret = open(os.path.join(data, "apisecret"), "rb").read()
    ident = open(os.path.join(data, "installid"), "rb").read()
    expect(len(secret) == 32 and re.fullmatch(rb"[0-9a-f]{32}", ident), "the installation's files")
    expect(os.stat(os.path.join(data, "apisecret")).st_mode & 0o777 == 0o600, "the secret is readable by others")
    expiry = str(int(time.time()) + 300).encode()
    token = encode(expiry + b":" + hmac.new(secret, expiry + b":" + SALT, hashlib.sha256).hexdigest().encode() + b":mail")
    status, headers, body = api(base, "page=TKApi&ct=1&ApiVersion=1.00&Token=" + token)
    expect(decode(element(body, "auth") or "") == expiry + b":mail", "the token's answer: %r" % body)
    cookies = [c for c in headers.get_all("Set-Cookie") or [] if c.startswith("TK_API=")]
    expect(len(cookies) == 1, "the API cookie: %r" % headers.get_all("Set-Cookie"))
    cookie = cookies[0].split(";")[0][len("TK_API="):] if cookies else ""
    plain = decode(cookie) if cookie else b""
    stamp, _, digest = plain.partition(b":")
    wanted = hmac.new(secret, stamp + b":" + ident + b":" + SALT, hashlib.sha256).hexdigest().encode()
    expect(hmac.compare_digest(digest, wanted) and abs(int(stamp or 0) - time.time() - 600) < 60, "the cookie: %r" % plain)
    old = encode(expiry + b":" + hashlib.md5(expiry + b":" + SALT).hexdigest().encode() + b":mail")
    status, headers, body = api(base, "page=TKApi&ct=1&ApiVersion=1.00&Token=" + old)
    given = [c for c in headers.get_all("Set-Cookie") or [] if c.startswith("TK_API=")]
    expect(element(body, "auth") == "" and not given, "a public-salt token: %r %r" % (body, given))

    # With the cookie a product logs a user in; without it nobody.
    users = re.findall(r'<td class="tv-uid">(\d+)</td><td class="tv-username">([^<]*)</td>', admin.get("page=DBAdminUsers")["text"])
    hanako = dict((name, uid) for uid, name in users).get("hanako", "0")
    login = {"ApiVersion": "1.01", "Method": "UserLogin", "UID": hanako, "Pass": "hana-pw", "Kind": "1"}
    expect(element(api(base, "page=TKApi", cookie, login)[2], "login") == "1", "the API login failed")
    expect(element(api(base, "page=TKApi", None, login)[2], "login") is None, "an API login without the cookie")
    expect(element(api(base, "page=TKApi", cookie, dict(login, Pass="nope"))[2], "login") == "0", "a wrong password")

    return verdict()


if __name__ == "__main__":
    sys.stderr = sys.stdout
    sys.exit(main())
