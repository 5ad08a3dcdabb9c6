#!/usr/bin/env bash
# The top page (DBIndex) of an installation with one library and with LIBRARIES (default 200), each
# made through the library form by a user, as guests see it (every row): whole requests
# through lighttpd with wrk, one connection per guest session, for ROUNDS rounds of SECONDS,
# beside the trivial C CGI program in the same rounds; then five single requests of each, timed
# whole. The page reads each listed library's rights and marks from its own store, so its cost
# grows with the libraries it lists; the ratio says by how much.
#   bench/top_page.sh BUILD_DIR [SECONDS] [ROUNDS] [LIBRARIES]
# BUILD_DIR is an optimised build (build/bench of `make bench`, or build/release): its db.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-10}
rounds=${3:-2}
libraries=${4:-200}
. "$here/bench/cgi_server.sh"
[ -x "$build/app/db" ] || { echo "missing $build/app/db: build the target db in $build" >&2; exit 2; }
work=$(mktemp -d "/var/tmp/webdb-top-page-XXXXXX")
server=""
trap '[ -n "$server" ] && { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }; rm -rf "$work"' EXIT
mkdir -p "$work/root"
trivial_cgi
start_server "$work/trivial"
guest_sessions 4
page="$base/db?page=DBIndex"

# make_libraries FROM TO: libraries "lib-FROM" .. "lib-TO" made on the form by the user "bench"
# (added by the administrator first, when FROM is 1), each with one text field and one record;
# their rights never set, guests read them.
make_libraries() {
  python3 - "$here/tests/e2e" "$base" "$1" "$2" <<'PY'
import re, sys
sys.path.insert(0, sys.argv[1])
from field_pages_http import Visitor, create_library, form_fields
base, first, last = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
def ticket(visitor, query):
    found = re.search(r'name="CSRFTicket" value="([^"]*)"', visitor.get(query)["text"])
    return found.group(1) if found else ""
if first == 1:
    admin = Visitor(base)
    admin.post({"page": "DBAdmin", "_System": "Admin", "Password": "kanri-pw", "CSRFTicket": ticket(admin, "page=DBLoginAdmin")})
    form = dict(form_fields(admin.get("page=DBAdminUserEdit")["text"], "tv_userform"))
    form.update({"Name": "bench", "Account": "bench", "Password": "bench-pw", "Retype": "bench-pw"})
    if "added=" not in admin.post(form)["location"]:
        sys.exit("the user bench was not added")
user = Visitor(base)
user.login("bench", "bench-pw")
for n in range(first, last + 1):
    did = create_library(user, "lib-%d" % n, [("subject", "String")])
    fields = form_fields(user.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
    answer = user.post([[k, "record of %d" % n] if k.isdigit() else [k, v] for k, v in fields])
    if answer["status"] != 302 or answer["error"]:
        sys.exit("library %d: its record was not added (%s)" % (did, answer["error"]))
PY
}

# The page must list every library it is measured for.
rows_shown() {
  curl -sf -H "Cookie: $session" "$page" | grep -c '<tr><td>[0-9]*</td><td class="tv-libname">' || true
}

measure() {
  local shown rates="" trivial=""
  shown=$(rows_shown)
  [ "$shown" = "$1" ] || { echo "the top page lists $shown libraries, not $1" >&2; exit 1; }
  for _ in $(seq "$rounds"); do
    rates+=" $(session_rate "$page")"
    trivial+=" $(session_rate "$base/trivial")"
  done
  echo "$rates|$trivial|$(five_requests page=DBIndex | sort -n | sed -n 3p)"
}

make_libraries 1 1
IFS='|' read -r one trivial_one single_one < <(measure 1)
make_libraries 2 "$libraries"
IFS='|' read -r many trivial_many single_many < <(measure "$libraries")

rates_of_two "top page with $libraries libraries against one" "top page, 1 library" "$one" \
  "top page, $libraries libraries" "$many" "$trivial_one $trivial_many" "ratio $libraries / 1"
printf '%-34s%8.1f ms (1 library), %.1f ms (%d libraries): %.2f ms a library\n' "one request, median of five:" \
  "$single_one" "$single_many" "$libraries" "$(python3 -c "print(($single_many - $single_one) / ($libraries - 1))")"
