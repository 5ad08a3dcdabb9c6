"""The logout address that the program gives the single login's other products, over HTTP: it ends
the login and answers an empty text, for a user and for a guest alike.

    single_logout_http.py BASE_URL

BASE_URL is lighttpd's root on a fresh installation. Prints "ok" and exits 0, or prints what
failed and exits 1.
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from field_pages_http import Visitor, code_of, expect, failures, install  # noqa: E402

LOGOUT = "page=AjaxLogout&_System=Login&_Logout=1&ct=1"


def main():
    base = sys.argv[1]
    install(base, [("ichi", "ichi-pw")])
    user = Visitor(base)
    user.login("ichi", "ichi-pw")
    expect('id="tv_hlogout"' in user.get("page=DBIndex")["text"], "the user could not log in")
    for who, visitor in (("the user", user), ("a guest", Visitor(base))):
        answer = visitor.get(LOGOUT)
        expect(answer["status"] == 200 and not code_of(answer) and answer["text"] == "",
               "the logout address answers %s with %d %r: %r" % (who, answer["status"], code_of(answer), answer["text"][:200]))
    expect('id="tv_hlogout"' not in user.get("page=DBIndex")["text"], "the logout address left the user logged in")
    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
