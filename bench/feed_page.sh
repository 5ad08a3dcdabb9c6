#!/usr/bin/env bash
# A library's RSS feed of 100 items by creation time on the fixed data set (bench/dataset.py):
# whole requests through lighttpd with wrk beside the trivial C CGI program of bench/serve.sh in
# the same run (goal: at least 0.6 of its requests per second), and the same 100 rows read by
# the sqlite3 shell from the data set's indexed table (each timed whole, as a request is).
#   bench/feed_page.sh BUILD_DIR [SECONDS] [ROUNDS] [RECORDS]
# BUILD_DIR is an optimised build with the benchmarks (build/bench of `make bench`): its db and
# bench/fill_library. The feed is made through the pages by a user the administrator adds; it is
# fetched as a feed reader does, without a session.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-5}
rounds=${3:-3}
records=${4:-100000}
. "$here/bench/cgi_server.sh"
items_server feed-page "$records"
guest_sessions 1

# The feed: 100 items, their titles from "Title", descriptions from "Note", newest first by
# creation time; its address as its page shows it.
feed=$(python3 - "$here/tests/e2e" "$base" "$library" "$title" "$note" <<'PY'
import html, re, sys
sys.path.insert(0, sys.argv[1])
from field_pages_http import Visitor, code_of, form_fields, number_in
base, library, title, note = sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
admin = Visitor(base)
ticket = re.search(r'name="CSRFTicket" value="([^"]*)"', admin.get("page=DBLoginAdmin")["text"]).group(1)
admin.post({"page": "DBAdmin", "_System": "Admin", "Password": "kanri-pw", "CSRFTicket": ticket})
form = dict(form_fields(admin.get("page=DBAdminUserEdit")["text"], "tv_userform"))
form.update({"Name": "feeder", "Account": "feeder", "Password": "feed-pw", "Retype": "feed-pw"})
answer = admin.post(form)
if "added=" not in answer["location"]:
    sys.exit("the user was not added: %r" % code_of(answer))
owner = Visitor(base)
owner.login("feeder", "feed-pw")
shown = owner.get("page=DBFeedEdit&DID=%d" % library)["text"]
values = {"Name": "bench feed", "Type": "record", "ItemTitleFID": title, "ItemMTimeFID": "c", "ItemDescFID": note,
          "ItemDescLimit": "200", "MaxViewItem": "100"}
fields = [[name, values.pop(name, value)] for name, value in form_fields(shown, "fe_form")]
answer = owner.post(fields + [[k, v] for k, v in values.items()])
fdid = number_in(answer["location"], "FDID")
if fdid is None:
    sys.exit("the feed was not made: %r" % code_of(answer))
page = owner.get("page=DBFeedEdit&DID=%d&FDID=%d" % (library, fdid))["text"]
print(html.unescape(re.search(r'<a id="fe_url" href="([^"]*)"', page).group(1)))
PY
)
[ -n "$feed" ] || { echo "no feed address" >&2; exit 1; }

# What the feed shows against SQLite's newest 100 rows of the indexed table.
sql="SELECT RNumber, Title, Note FROM items WHERE RNumber <= $records ORDER BY RNumber DESC LIMIT 100"
sqlite3 "$work/data/items.sqlite" "SELECT RNumber FROM items WHERE RNumber <= $records ORDER BY RNumber DESC LIMIT 100" \
  > "$work/newest.txt"
curl -sf -o "$work/feed.xml" "$feed"
python3 - "$work/feed.xml" "$work/newest.txt" <<'PY'
import re, sys
feed = open(sys.argv[1], "rb").read().decode("utf-8")
rids = [int(r) for r in re.findall(r'<item rdf:about="[^"]*RID=(\d+)"', feed)]
newest = [int(line) for line in open(sys.argv[2]).read().split()]
print("feed: %d items%s" % (len(rids), ", the newest 100 records as SQLite selects them" if sorted(rids) == sorted(newest)
                             else ", NOT the newest 100 records (%r...)" % rids[:5]))
if len(rids) != 100:
    sys.exit("the feed does not show 100 items")
PY

rate() {
  wrk -t2 -c8 -d"${seconds}s" "$1" | awk '/^Requests\/sec:/ {print $2}'
}
feed_rates=(); trivial_rates=()
for _ in $(seq "$rounds"); do
  feed_rates+=("$(rate "$feed")")
  trivial_rates+=("$(rate "$base/trivial")")
done
feed_ms=$(for _ in 1 2 3 4 5; do curl -sf -o /dev/null -w '%{time_total}\n' "$feed"; done | awk '{print $1 * 1000}')
sqlite_ms=$(five_shell_runs "$sql")
python3 - "${feed_rates[*]}" "${trivial_rates[*]}" "$feed_ms" "$sqlite_ms" <<'PY'
import statistics, sys
feed, trivial = ([float(x) for x in arg.split()] for arg in sys.argv[1:3])
feed_ms, sqlite_ms = ([float(x) for x in arg.split()] for arg in sys.argv[3:5])
mean = lambda xs: sum(xs) / len(xs)
ratio = mean(feed) / mean(trivial)
for label, xs in (("trivial C CGI", trivial), ("feed of 100 items", feed)):
    print(f"{label + ':':34}{mean(xs):8.1f} requests/s  (rounds: {', '.join(f'{x:.0f}' for x in xs)})")
print(f"{'ratio to the trivial C CGI:':34}{ratio:8.3f}  goal >= 0.6: {'met' if ratio >= 0.6 else 'MISSED'}")
f, s = statistics.median(feed_ms), statistics.median(sqlite_ms)
print(f"{'one feed request (median of 5):':34}{f:8.2f} ms")
print(f"{'sqlite3 shell, same 100 rows:':34}{s:8.2f} ms")
print(f"{'ratio feed / sqlite3:':34}{f / s:8.2f}")
PY
