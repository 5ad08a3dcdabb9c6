"""The measuring half of bench/hostile_uploads.sh: sets up an installation through its pages
(lighttpd at BASE_URL on PROGRAM_DIR), then posts each hostile file by running PROGRAM_DIR/db as
a CGI program with the user's cookie, and prints file, answer, seconds and peak memory.

    hostile_uploads.py BASE_URL PROGRAM_DIR
"""
import os
import re
import sys
import time
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from csv_encodings_http import import_library  # noqa: E402
from import_pages_http import csv_bytes  # noqa: E402
from field_pages_http import Visitor, install  # noqa: E402

BOUNDARY = "----hostile-7d3f"


def body_of(fields, files):
    body = b""
    for name, value in fields:
        body += b"--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n" % (
            BOUNDARY.encode(), name.encode(), str(value).encode("cp932"))
    for name, (filename, data) in files.items():
        body += (b"--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n"
                 b"Content-Type: application/octet-stream\r\n\r\n" % (BOUNDARY.encode(), name.encode(), filename.encode())
                 + data + b"\r\n")
    return body + b"--%s--\r\n" % BOUNDARY.encode()


def cookies_of(visitor):
    for handler in visitor.opener.handlers:
        if isinstance(handler, urllib.request.HTTPCookieProcessor):
            return "; ".join("%s=%s" % (c.name, c.value) for c in handler.cookiejar)
    return ""


def run_cgi(program_dir, port, cookie, body):
    """db as lighttpd starts it: (answer, seconds, peak resident KiB)."""
    env = {"PATH": "/usr/bin:/bin", "GATEWAY_INTERFACE": "CGI/1.1", "REQUEST_METHOD": "POST",
           "CONTENT_TYPE": "multipart/form-data; boundary=" + BOUNDARY, "CONTENT_LENGTH": str(len(body)),
           "QUERY_STRING": "", "SCRIPT_NAME": "/db", "SERVER_NAME": "127.0.0.1", "SERVER_PORT": str(port),
           "SERVER_PROTOCOL": "HTTP/1.1", "REMOTE_ADDR": "127.0.0.1", "HTTP_HOST": "127.0.0.1:%d" % port,
           "HTTP_COOKIE": cookie, "HTTP_USER_AGENT": "Python-urllib/%d.%d" % sys.version_info[:2]}
    read_end, write_end = os.pipe()
    out_path = os.path.join(program_dir, "tva", "tmp", "hostile.out")
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.chdir(program_dir)
        os.dup2(read_end, 0)
        fd = os.open(out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        os.dup2(fd, 1)
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 2)
        os.close(write_end)
        os.execve(os.path.join(program_dir, "db"), [os.path.join(program_dir, "db")], env)
    os.close(read_end)
    view = memoryview(body)
    while view:
        try:
            view = view[os.write(write_end, view[:65536]):]
        except BrokenPipeError:
            break
    os.close(write_end)
    _, _, usage = os.wait4(pid, 0)
    seconds = time.monotonic() - start
    with open(out_path, "rb") as answered:
        head = answered.read(4096).decode("latin-1")
    os.remove(out_path)
    code = re.search(r"X-Torvik-Error: (\d+)", head)
    location = re.search(r"Location: ([^\r\n]*)", head)
    if os.environ.get("HOSTILE_DEBUG"):
        sys.stderr.write(head[:600] + "\n----\n")
    answer = code.group(1) if code else ("redirect " + location.group(1).split("?", 1)[-1][:40] if location else "page")
    return answer, seconds, usage.ru_maxrss


def main():
    base, program_dir = sys.argv[1], sys.argv[2]
    port = int(base.rsplit(":", 1)[1])
    admin = install(base, [("hanako", "hana-pw")])
    hanako = Visitor(base)
    hanako.login("hanako", "hana-pw")
    did, _ = import_library(hanako, "target", csv_bytes([["name", "count"], ["a", "1"]], "utf-8-sig"), [("FieldName", "1")], ["String", "Number"])
    if did is None:
        from field_pages_http import failures
        raise SystemExit("no library to merge into: %r" % failures)
    with open(os.path.join(program_dir, "tva", "data", "db", "%d.qel" % did), "rb") as stored:
        store = stored.read()
    random_bytes = os.urandom(1000000)
    damaged = bytearray(store)
    damaged[4:8] = (len(store) * 64).to_bytes(4, "little")  # the root past the file's end
    cases = [
        ("baseline: CSV of three rows, accepted", "hanako", "DBImportCSV", [("FieldName", "1")],
         {"File": ("c.csv", csv_bytes([["a", "b"], ["1", "2"], ["3", "4"]], "utf-8-sig"))}),
        ("CSV: 999,000 commas (1 MB)", "hanako", "DBImportCSV", [], {"File": ("c.csv", b"," * 999000)}),
        ("CSV: 999,000 commas, merge", "hanako", "DBMergeCSV", [("DID", did)], {"File": ("c.csv", b"," * 999000)}),
        ("CSV: 100,000 columns", "hanako", "DBImportCSV", [], {"File": ("c.csv", b"x," * 99999 + b"x")}),
        ("CSV: 1,001 columns", "hanako", "DBImportCSV", [], {"File": ("c.csv", b"x," * 1000 + b"x")}),
        ("CSV: one cell of 1 MB", "hanako", "DBImportCSV", [], {"File": ("c.csv", b"a,\"" + b"y" * 999000 + b"\"")}),
        ("CSV: UTF-8 with U+20BB7", "hanako", "DBImportCSV", [], {"File": ("c.csv", csv_bytes([["a", "\U00020BB7"]], "utf-8-sig"))}),
        ("CSV: 1 MB random as UTF-8", "hanako", "DBImportCSV", [("Encoding", "utf8")], {"File": ("c.csv", random_bytes)}),
        ("user list: 100,000 columns", "admin", "DBAdminUserImport", [("rw", "of"), ("op", "import")],
         {"User": ("u.csv", b"u," * 99999 + b"u")}),
        ("store file: 1 MB random", "hanako", "DBImportQel", [], {"File": ("s.qel", random_bytes)}),
        ("store file: root past its end", "hanako", "DBImportQel", [], {"File": ("s.qel", bytes(damaged))}),
        ("template: 1 MB random", "hanako", "DBTemplateImport", [("rw", "di")], {"File": ("t.qel", random_bytes)}),
        ("template: root past its end", "hanako", "DBTemplateImport", [("rw", "di")], {"File": ("t.qel", bytes(damaged))}),
    ]
    visitors = {"hanako": hanako, "admin": admin}
    print("| file | answer | time (s) | peak memory (MiB) |")
    print("|---|---|---|---|")
    for what, who, page, extra, files in cases:
        visitor = visitors[who]
        fields = [("page", page), ("CSRFTicket", visitor.ticket())] + extra
        answer, seconds, peak = run_cgi(program_dir, port, cookies_of(visitor), body_of(fields, files))
        print("| %s | %s | %.3f | %.1f |" % (what, answer, seconds, peak / 1024))


if __name__ == "__main__":
    main()
