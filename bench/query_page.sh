#!/usr/bin/env bash
# A stored query's page on the fixed data set (bench/dataset.py, 100,000 records): the first 20
# records whose "Num" is below 10,000, whole requests through lighttpd with wrk, beside the
# trivial C CGI program of bench/serve.sh in the same run. Prints both rates and the ratio
# against the goal (at least 0.7 of the trivial program's requests per second).
#   bench/query_page.sh BUILD_DIR [SECONDS] [ROUNDS] [RECORDS]
# BUILD_DIR is an optimised build with the benchmarks (build/bench of `make bench`): its db and
# bench/fill_library. The page and the trivial program take turns for ROUNDS rounds of SECONDS
# each. The page is the first of the record list and the search result page with "QID" that
# shows the query's records; WEBDB_QUERY_PAGE gives another query string.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-5}
rounds=${3:-3}
records=${4:-100000}
. "$here/bench/cgi_server.sh"
items_server query-page "$records"
guest_sessions 8

# The query's first 20 records as SQLite picks them: record number and "Num", in both orders
# (a page may list the newest first).
sqlite3 "$work/data/items.sqlite" \
  "SELECT RNumber, Num FROM items WHERE Num < 10000 AND RNumber <= $records ORDER BY RNumber LIMIT 20" > "$work/first.txt"
sqlite3 "$work/data/items.sqlite" \
  "SELECT RNumber, Num FROM items WHERE Num < 10000 AND RNumber <= $records ORDER BY RNumber DESC LIMIT 20" > "$work/last.txt"

# shows PAGE: whether the page lists exactly those records with their "Num"; says what it shows.
shows() {
  curl -s -H "Cookie: $session" -o "$work/page.html" "$base/db?$1"
  python3 - "$work/page.html" "$number" "$work/first.txt" "$work/last.txt" <<'PY'
import html, re, sys
page = open(sys.argv[1], encoding="cp932", errors="replace").read()
cells = re.findall(r'id="record-value-%s-(\d+)"[^>]*>(.*?)</td>' % sys.argv[2], page, re.S)
shown = [(int(rid), re.sub(r"<[^>]*>|,|\s", "", html.unescape(value))) for rid, value in cells]
expected = [[(int(r), n) for r, n in (line.split("|") for line in open(path).read().split())] for path in sys.argv[3:5]]
if not shown or all(shown != [(r, str(n)) for r, n in rows] for rows in expected):
    sys.exit(f"shows {len(shown)} records, the first: {shown[:3]}")
PY
}

candidates=("page=DBView&DID=$library&QID=$query")
if ls "${WEBDB_PAGES:-$here/ui/page}" | grep -qix 'DBSearchResult.html'; then
  candidates+=("page=DBSearchResult&DID=$library&QID=$query")
fi
[ -n "${WEBDB_QUERY_PAGE:-}" ] && candidates=("$WEBDB_QUERY_PAGE")
first_page shows "${candidates[@]}"
if [ -z "$page" ]; then
  # Before a page lists a stored query's records there is nothing to measure.
  echo "query page: not measured, no page lists the stored query's records"
  exit 0
fi
echo "measuring $page: it lists the query's first 20 records as SQLite selects them"

against_trivial "query's first 20 records" "$base/db?$page"
