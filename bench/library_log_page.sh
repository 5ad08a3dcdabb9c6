#!/usr/bin/env bash
# The list page of the fixed data set's library (bench/dataset.py, 100,000 records; its list view,
# the first 20 records) with the library's operation log off and with its list kind on, so that
# every request also appends its line to the day file: whole requests through lighttpd with wrk,
# one connection per guest session, off and on taking turns for ROUNDS rounds of SECONDS, beside
# the trivial C CGI program in the same rounds. Prints the rates, the ratio on/off and the lines
# the log gained.
#   bench/library_log_page.sh BUILD_DIR [SECONDS] [ROUNDS] [RECORDS]
# BUILD_DIR is an optimised build with the benchmarks (build/bench of `make bench`): its db and
# bench/fill_library. RECORDS takes only the data set's first rows.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-10}
rounds=${3:-2}
records=${4:-100000}
. "$here/bench/cgi_server.sh"
items_server library-log-page "$records"
guest_sessions 4
page="$base/db?page=DBView&DID=$library&VID=$view"
log_file="$work/root/tva/file/DB/logs/$library/log$(date +%Y%m%d).csv"

# switch_log 0|1: the log page's form as the first guest session sends it (a guest manages the
# library that the filler makes), the list kind off or on.
switch_log() {
  python3 - "$base" "$session" "$library" "$1" <<'PY'
import re, sys, urllib.parse, urllib.request
base, cookie, did, on = sys.argv[1:]
class Stay(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None
opener = urllib.request.build_opener(Stay)
def ask(data=None):
    request = urllib.request.Request(base + "/db" + ("" if data else "?page=DBLibraryLog&DID=" + did), data=data,
                                     headers={"Cookie": cookie})
    try:
        return opener.open(request)
    except urllib.error.HTTPError as answer:
        return answer
shown = ask().read().decode("cp932", "replace")
ticket = re.search(r'name="CSRFTicket" value="([^"]*)"', shown)
form = {"page": "DBLibraryLog", "CSRFTicket": ticket.group(1) if ticket else "", "rw": "di", "DID": did,
        "LibraryAdmin": "1"}
if on == "1":
    form["RecordList"] = "1"
answer = ask(urllib.parse.urlencode(form).encode())
if "saved=1" not in answer.headers.get("Location", ""):
    sys.exit("the log switch was refused: %s %s" % (answer.headers.get("X-Torvik-Error", ""), shown[:500]))
PY
}
lines_of() { [ -f "$log_file" ] && grep -c $'\r$' "$log_file" || echo 0; }

# The page must show the list it is measured for.
curl -sf -H "Cookie: $session" -o "$work/page.html" "$page"
grep -q "id=\"record-value-$number-1\"" "$work/page.html" || { echo "the list page shows no record 1:" >&2; head -c 1500 "$work/page.html" >&2; exit 1; }

off="" on="" trivial="" gained=0
for _ in $(seq "$rounds"); do
  switch_log 0
  before=$(lines_of)
  off+=" $(session_rate "$page")"
  [ "$(lines_of)" = "$before" ] || { echo "the log grew while it was off" >&2; exit 1; }
  switch_log 1
  before=$(lines_of)
  on+=" $(session_rate "$page")"
  gained=$((gained + $(lines_of) - before))
  trivial+=" $(session_rate "$base/trivial")"
done
[ "$gained" -gt 0 ] || { echo "the log gained no line while it was on" >&2; exit 1; }

rates_of_two "list page with its operation log on against off" "list page, log off" "$off" "list page, log on" "$on" \
  "$trivial" "ratio log on / log off" "$gained lines written while on"
