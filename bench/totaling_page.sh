#!/usr/bin/env bash
# The totaling page on the fixed data set (bench/dataset.py, 100,000 records): the stored total
# of "Num" grouped by year and month of "Day", whole requests through lighttpd (the median of
# five), beside the same totaling in process (bench_totalings' run of it, the median of five
# repetitions) and the sqlite3 shell's GROUP BY on the data set's SQLite file (the median of five
# runs of the shell), in the same run. Prints the three times, the page against the in-process
# run (goal: at most 1.5 times) and the page against the sqlite3 shell.
#   bench/totaling_page.sh BUILD_DIR [RECORDS]
# BUILD_DIR is an optimised build with the benchmarks (build/bench of `make bench`): its db,
# bench/fill_library and bench/bench_totalings (which runs the totaling on the same stores).
# RECORDS takes only the data set's first rows.
# WEBDB_TOTALING_PAGE gives the page's query string instead of the totaling page's own.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
records=${2:-100000}

# Before the totaling page is in the templates there is nothing to measure.
if [ -z "${WEBDB_TOTALING_PAGE:-}" ] && ! ls "${WEBDB_PAGES:-$here/ui/page}" | grep -qix 'DBTotaling.html'; then
  echo "totaling page: not measured, there is no DBTotaling page among the templates"
  exit 0
fi
. "$here/bench/cgi_server.sh"
items_server totaling-page "$records" bench_totalings
guest_sessions 1
page=${WEBDB_TOTALING_PAGE:-page=DBTotaling&DID=$library&TID=$totaling}
group_by="SELECT substr(Day, 1, 7), SUM(Num) FROM items WHERE RNumber <= $records GROUP BY 1 ORDER BY 1"

# The page must show what it is measured for: every month's total as SQLite computes it.
curl -sf -H "Cookie: $session" -o "$work/page.html" "$base/db?$page"
sqlite3 "$work/data/items.sqlite" "$group_by" > "$work/months.txt"
python3 - "$work/page.html" "$work/months.txt" <<'PY'
import re, sys
page = open(sys.argv[1], encoding="cp932", errors="replace").read()
# Numbers as the page writes them, digit groups joined.
shown = set(n.replace(",", "") for n in re.findall(r"\d[\d,]*", page))
months = [line.split("|") for line in open(sys.argv[2]).read().split()]
missing = [f"{month} {total}" for month, total in months if total not in shown]
if missing:
    sys.exit(f"the totaling page lacks {len(missing)} of {len(months)} monthly totals, e.g. {missing[:3]}:\n{page[:2000]}")
print(f"the totaling page shows all {len(months)} monthly totals of SQLite's GROUP BY")
PY

page_times=$(five_requests "$page")
shell_times=$(five_shell_runs "$group_by")
in_process=$(in_process_medians bench_totalings "$totaling" '^BM_(ItemsTotalingNumByMonth|SqliteItemsGroupByMonth)$')

python3 - "$here/bench" "$in_process" "$page_times" "$shell_times" <<'PY'
import statistics, sys
sys.path.insert(0, sys.argv.pop(1))
from results import line
runs = dict((name, float(ms)) for name, ms in (text.split() for text in sys.argv[1].splitlines()))
in_process = runs["BM_ItemsTotalingNumByMonth"]
in_process_sqlite = runs["BM_SqliteItemsGroupByMonth"]
page = [float(x) for x in sys.argv[2].split()]
shell = [float(x) for x in sys.argv[3].split()]
rounds = lambda xs: ", ".join(f"{x:.1f}" for x in xs)
ratio = statistics.median(page) / in_process
print(f"{'totaling page:':34}{statistics.median(page):8.1f} ms  median of five ({rounds(page)})")
print(f"{'same totaling in process:':34}{in_process:8.1f} ms  median of five (RunTotaling, store opened each time)")
print(f"{'sqlite3 shell GROUP BY:':34}{statistics.median(shell):8.1f} ms  median of five ({rounds(shell)})")
print(f"{'SQLite GROUP BY in process:':34}{in_process_sqlite:8.1f} ms  median of five (whole data set)")
print(f"ratio page/in process:            {ratio:.2f}  goal <= 1.5: {'met' if ratio <= 1.5 else 'MISSED'}")
print(f"ratio page/sqlite3 shell:         {statistics.median(page) / statistics.median(shell):.2f}")
print(f"ratio in process/SQLite in process: {in_process / in_process_sqlite:.2f}")
print(line("totaling page against the same totaling in process", statistics.median(page), in_process, "ms", "<=1.5"))
PY
