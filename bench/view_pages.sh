#!/usr/bin/env bash
# The pages that show a view, on the fixed data set (bench/dataset.py, 100,000 records), whole
# requests through lighttpd, with the views bench/fill_library makes through the page object:
#  - the list page of the view "Four fields" (the four fields, a condition format on each
#    column), with wrk beside the trivial C CGI program of bench/serve.sh in the same run
#    (goal: at least 0.7 of the trivial program's requests per second);
#  - the month grid page of the view "Month" for June 2014 (330 records in June, 385 in the
#    grid's whole weeks), the median of five requests, beside the same grid filled in process
#    through the page object (bench_calendar_fill, the median of five) and SQLite's range query
#    on the indexed "Day" over the grid's days, in process and by the sqlite3 shell (the median
#    of five each), in the same run (goal: the page at most 1.5 times the in-process fill).
#   bench/view_pages.sh BUILD_DIR [SECONDS] [ROUNDS] [RECORDS]
# BUILD_DIR is an optimised build with the benchmarks (build/bench of `make bench`): its db,
# bench/fill_library and bench/bench_calendar_fill. The list page and the trivial program take
# turns for ROUNDS rounds of SECONDS each. WEBDB_VIEW_PAGE and WEBDB_MONTH_PAGE give the pages'
# query strings instead of the candidates below.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-5}
rounds=${3:-3}
records=${4:-100000}

. "$here/bench/cgi_server.sh"
items_server view-pages "$records" bench_calendar_fill
guest_sessions 8

# page_html QUERY: the page as the first guest gets it, in $work/page.html.
page_html() { curl -s -H "Cookie: $session" -o "$work/page.html" "$base/db?$1"; }

# The list: the view's first records with a cell of each of the four fields, and the condition
# format of "Num" (below 100000: red, bold) on exactly its cells below 100000, through a class
# that the page's style sheet makes red.
lists_view() {
  page_html "$1"
  python3 - "$work/page.html" "$title" "$number" "$day" "$note" <<'PY'
import re, sys
page = open(sys.argv[1], encoding="cp932", errors="replace").read()
cells = {fid: set(re.findall(r'id="record-value-%s-(\d+)"' % fid, page)) for fid in sys.argv[2:6]}
shown = set.intersection(*cells.values())
if not shown:
    sys.exit("no record with a cell of each of the four fields: " + ", ".join(f"{f} {len(c)}" for f, c in cells.items()))
number = sys.argv[3]
rules = dict(re.findall(r"\.(record-value-%s-\d+)\{([^}]*)\}" % number, page))
for css, record, value in re.findall(r'<td class="([^"]*)" id="record-value-%s-(\d+)"[^>]*>([^<]*)<' % number, page):
    low = int(value.replace(",", "")) < 100000
    red = "ff0000" in rules.get(css, "")
    if low != red:
        sys.exit(f"record {record}'s Num {value} in class {css} ({rules.get(css, 'no rule')})")
print(f"{len(shown)} records with the four fields' cells, Num's condition format on exactly its cells below 100000")
PY
}

# The month grid: the records of each day of its weeks, exactly as SQLite files them under that
# day (a day's cell is the element id="tv_dYYYY-MM-DD", its records linked by "RID").
grid_days=$(python3 - <<'PY'
import calendar, datetime
first = datetime.date(2014, 6, 1)
start = first - datetime.timedelta(days=(first.weekday() + 1) % 7)  # the Sunday on or before
last = datetime.date(2014, 6, calendar.monthrange(2014, 6)[1])
end = last + datetime.timedelta(days=(5 - last.weekday()) % 7)  # the Saturday on or after
print(start.isoformat(), end.isoformat())
PY
)
read -r grid_start grid_end <<< "$grid_days"
range_query="SELECT RNumber, Day FROM items WHERE Day >= '$grid_start' AND Day <= '$grid_end' AND RNumber <= $records ORDER BY Day"
sqlite3 "$work/data/items.sqlite" "$range_query" > "$work/grid.txt"
shows_month() {
  page_html "$1"
  python3 - "$work/page.html" "$work/grid.txt" <<'PY'
import collections, re, sys
page = open(sys.argv[1], encoding="cp932", errors="replace").read()
expected = collections.defaultdict(list)
for line in open(sys.argv[2]).read().split():
    record, day = line.split("|")
    expected[day].append(int(record))
parts = re.split(r'id="tv_d(\d{4}-\d{2}-\d{2})"', page)
shown = {day: re.findall(r"RID=(\d+)", part.split("</td>")[0]) for day, part in zip(parts[1::2], parts[2::2])}
shown = {day: sorted(int(r) for r in records) for day, records in shown.items() if records}
expected = {day: sorted(records) for day, records in expected.items()}
if shown != expected:
    wrong = sorted(set(shown) ^ set(expected) | {d for d in shown if d in expected and shown[d] != expected[d]})
    sys.exit(f"{sum(map(len, shown.values()))} records in {len(shown)} days, not SQLite's {sum(map(len, expected.values()))}"
             f" in {len(expected)}; days that differ: {wrong[:5]}")
june = sum(len(r) for d, r in shown.items() if d.startswith("2014-06"))
print(f"every day of the grid holds SQLite's records of that day: {june} in June, {sum(map(len, shown.values()))} in all")
PY
}

list_candidates=("page=DBView&DID=$library&VID=$view")
[ -n "${WEBDB_VIEW_PAGE:-}" ] && list_candidates=("$WEBDB_VIEW_PAGE")
first_page lists_view "${list_candidates[@]}"
list_page=$page
month_candidates=("page=DBView&DID=$library&VID=$calendar" "page=DBView&DID=$library&VID=$calendar&CL=1&Head=da.2014.6.1")
[ -n "${WEBDB_MONTH_PAGE:-}" ] && month_candidates=("$WEBDB_MONTH_PAGE")
first_page shows_month "${month_candidates[@]}"
month_page=$page

if [ -n "$list_page" ]; then
  against_trivial "view list page" "$base/db?$list_page"
else
  echo "view list page: not measured, no page lists the view's records"
fi

if [ -z "$month_page" ]; then
  echo "month grid page: not measured, no page shows the month's records"
  exit 0
fi
page_times=$(five_requests "$month_page")
shell_times=$(five_shell_runs "$range_query")
in_process=$(in_process_medians bench_calendar_fill "$calendar" '^BM_(ItemsMonthGrid|SqliteItemsMonthRange)$')

python3 - "$here/bench" "$in_process" "$page_times" "$shell_times" <<'PY'
import statistics, sys
sys.path.insert(0, sys.argv.pop(1))
from results import line
runs = dict((name, float(ms)) for name, ms in (text.split() for text in sys.argv[1].splitlines()))
fill = runs["BM_ItemsMonthGrid"]
sqlite = runs["BM_SqliteItemsMonthRange"]
page = [float(x) for x in sys.argv[2].split()]
shell = [float(x) for x in sys.argv[3].split()]
rounds = lambda xs: ", ".join(f"{x:.1f}" for x in xs)
ratio = statistics.median(page) / fill
print(f"{'month grid page:':34}{statistics.median(page):8.2f} ms  median of five ({rounds(page)})")
print(f"{'same grid filled in process:':34}{fill:8.2f} ms  median of five (GetCalendarRecordIDArray, store opened each time)")
print(f"{'SQLite range query in process:':34}{sqlite:8.2f} ms  median of five (file opened each time)")
print(f"{'sqlite3 shell range query:':34}{statistics.median(shell):8.2f} ms  median of five ({rounds(shell)})")
print(f"ratio page/in-process fill:       {ratio:.2f}  goal <= 1.5: {'met' if ratio <= 1.5 else 'MISSED'}")
print(f"ratio page/SQLite in process:     {statistics.median(page) / sqlite:.1f}")
print(f"ratio page/sqlite3 shell:         {statistics.median(page) / statistics.median(shell):.2f}")
print(f"ratio in-process fill/SQLite:     {fill / sqlite:.1f}")
print(line("month grid page against the same fill in process", statistics.median(page), fill, "ms", "<=1.5"))
PY
