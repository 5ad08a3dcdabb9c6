#!/usr/bin/env bash
# CSV in and out of a library on the fixed data set (bench/dataset.py), through `db -csv` from the
# shell (the import of the CSV pages and the export of the CSV download, run by the command line):
#   import: the 100,000 rows in chunks of 10,000 into an empty library, each chunk one `db -csv -i`,
#           beside `sqlite3 .import` of the same chunks into a table indexed on "Num" and "Day";
#           each chunk timed whole, so that a slowdown as the library grows shows (the last chunk
#           against the first is printed for both). ROUNDS imports, each into a fresh copy of the
#           empty library and a fresh table: one chunk's time swings by a third from run to run,
#           so every round is printed, then the medians of the rounds' totals and of their last
#           chunk against the first;
#   export: the 100,000 records with `db -csv -l` beside `sqlite3 -csv` of the same rows;
#   new library: the first 8,000 rows (within the server's upload limit of 1 MB) made into a
#           new library through the CSV import pages, through lighttpd on an empty installation
#           (bench/csv_new_library.py), timed whole.
#   bench/csv_import.sh BUILD_DIR [ROUNDS] [INDEXES]
# BUILD_DIR is an optimised build with the benchmarks (build/bench of `make bench`): its db and
# bench/fill_library. The export is the best of ROUNDS runs for each side. INDEXES is how the
# empty library's fields are indexed (fill_library): "items" (default: "Num" sorted, "Day"
# indexed, as SQLite's table), "none", or "sortable" (every field that can sort, as the library
# pages make a library, also from a CSV file).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
rounds=${2:-3}
indexes=${3:-items}
for program in app/db bench/fill_library; do
  [ -x "$build/$program" ] || { echo "missing $build/$program: build db and fill_library in $build" >&2; exit 2; }
done
command -v sqlite3 > /dev/null || { echo "sqlite3 is missing (tools/install-deps.sh)" >&2; exit 2; }
work=$(mktemp -d /var/tmp/webdb-csv-import-XXXXXX)
server=""
trap '[ -n "$server" ] && { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }; rm -rf "$work"' EXIT

python3 "$here/bench/dataset.py" "$work/data"
# Two program directories, each with its own db (the program finds its stores beside itself):
# "full" holds the whole data set for the export, "empty" the same library without records.
read -r full _ < <("$build/bench/fill_library" "$work/full" "$work/data/items.csv")
read -r empty _ < <("$build/bench/fill_library" "$work/empty" "$work/data/items.csv" 0 "$indexes")
for dir in "$work/full" "$work/empty"; do
  mkdir -p "$dir/tva/file" "$dir/tva/session" "$dir/tva/tmp" "$dir/data/admin"
  cp "$build/app/db" "$dir/db"
  ln -sfn "$here/ui/page" "$dir/tva/page"
done

# The chunks: the command line's record columns (number, creation time, creator, modification
# time, modifier) left empty (new records, made now by the importer), then the library's fields in
# its order; SQLite reads the same rows with their numbers.
python3 - "$work/data/items.csv" "$work/chunks" <<'PY'
import csv, os, sys
source, folder = sys.argv[1], sys.argv[2]
os.makedirs(folder)
with open(source, newline="", encoding="ascii") as f:
    rows = list(csv.reader(f))[1:]
for n in range(0, len(rows), 10000):
    name = os.path.join(folder, "%02d" % (n // 10000))
    with open(name + ".csv", "w", newline="", encoding="ascii") as ours, \
         open(name + ".sqlite.csv", "w", newline="", encoding="ascii") as theirs:
        mine, ref = csv.writer(ours, lineterminator="\r\n"), csv.writer(theirs, lineterminator="\r\n")
        for i, (title, num, day, note) in enumerate(rows[n:n + 10000], n + 1):
            mine.writerow(["", "", "", "", "", title, num, day, note])
            ref.writerow([i, title, num, day.replace("/", "-"), note])
PY
now() { date +%s.%N; }
cp -a "$work/empty" "$work/empty.start"
# One line of chunk times (seconds) per round and side.
: > "$work/ours.times"; : > "$work/sqlite.times"
for round in $(seq "$rounds"); do
  rm -rf "$work/empty" "$work/ref.sqlite"
  cp -a "$work/empty.start" "$work/empty"
  sqlite3 "$work/ref.sqlite" "CREATE TABLE items(RNumber INTEGER PRIMARY KEY, Title TEXT, Num INTEGER, Day TEXT, Note TEXT);
    CREATE INDEX items_num ON items(Num); CREATE INDEX items_day ON items(Day);"
  ours_chunks=(); sqlite_chunks=()
  for chunk in "$work"/chunks/??.csv; do
    start=$(now)
    (cd "$work/empty" && ./db -csv -i "$chunk" -l "$empty") > "$work/import.out"
    ours_chunks+=("$(python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$start" "$(now)")")
    start=$(now)
    sqlite3 "$work/ref.sqlite" ".import --csv ${chunk%.csv}.sqlite.csv items"
    sqlite_chunks+=("$(python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$start" "$(now)")")
    [ ! -s "$work/import.out" ] || { echo "db -csv -i: $(cat "$work/import.out")" >&2; exit 1; }
  done
  echo "${ours_chunks[*]}" >> "$work/ours.times"
  echo "${sqlite_chunks[*]}" >> "$work/sqlite.times"
done

# What was imported is what SQLite holds: the last record's values, and the count.
(cd "$work/empty" && ./db -csv -l "$empty") > "$work/imported.csv"
(cd "$work/full" && ./db -csv -l "$full") > "$work/exported.csv"
sqlite3 -csv "$work/ref.sqlite" "SELECT RNumber, Title, Num, Day, Note FROM items ORDER BY RNumber" > "$work/sqlite.csv"
python3 - "$work/imported.csv" "$work/exported.csv" "$work/sqlite.csv" <<'PY'
import csv, sys
def read(path):
    with open(path, newline="", encoding="cp932") as f:
        return list(csv.reader(f))
imported, exported, sqlite = (read(p) for p in sys.argv[1:])
want = [[r[0], r[1], r[2], r[3].replace("-", "/"), r[4]] for r in sqlite]
for name, rows in (("imported", imported), ("exported", exported)):
    # Columns: record number, creation time, creator, modification time, modifier, then the
    # fields; dates as the library writes them.
    got = [[r[0]] + r[5:] for r in rows]
    if len(got) != len(want) or [g[:3] for g in got] != [w[:3] for w in want] or got[-1][4] != want[-1][4]:
        sys.exit("the %s records differ from SQLite's: %r against %r" % (name, got[-1:], want[-1:]))
PY

best() {  # best of $rounds runs of the command, in seconds
  local b="" start t
  for _ in $(seq "$rounds"); do
    start=$(now)
    "$@" > /dev/null
    t=$(python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$start" "$(now)")
    b=$(python3 -c "import sys; a=sys.argv[1]; print(min(float(a), float(sys.argv[2])) if a else sys.argv[2])" "$b" "$t")
  done
  echo "$b"
}
export_ours=$(cd "$work/full" && best ./db -csv -l "$full")
export_sqlite=$(best sqlite3 -csv "$work/ref.sqlite" "SELECT RNumber, Title, Num, Day, Note FROM items ORDER BY RNumber")

python3 - "$here/bench" "$work/ours.times" "$work/sqlite.times" "$export_ours" "$export_sqlite" <<'PY'
import statistics, sys
sys.path.insert(0, sys.argv[1])
from results import line
def rounds(path):
    with open(path) as f:
        return [[float(x) for x in row.split()] for row in f if row.strip()]
ours, sqlite = rounds(sys.argv[2]), rounds(sys.argv[3])
export_ours, export_sqlite = float(sys.argv[4]), float(sys.argv[5])
median = statistics.median
for name, runs in (("db -csv -i", ours), ("sqlite3 .import", sqlite)):
    for xs in runs:
        print(f"{name + ':':18}{sum(xs) * 1000:9.0f} ms for 100,000 rows; per 10,000: "
              f"{', '.join(f'{x * 1000:.0f}' for x in xs)}; last/first {xs[-1] / xs[0]:.2f}")
    if len(runs) > 1:
        ratios = sorted(xs[-1] / xs[0] for xs in runs)
        print(f"{name + ':':18}median of {len(runs)} rounds: {median(sum(xs) for xs in runs) * 1000:.0f} ms; "
              f"last/first {median(ratios):.2f} ({', '.join(f'{r:.2f}' for r in ratios)})")
print(f"{'db -csv -l:':18}{export_ours * 1000:9.0f} ms for 100,000 records")
print(f"{'sqlite3 -csv:':18}{export_sqlite * 1000:9.0f} ms for 100,000 rows")
print(line("CSV import of 100,000 rows (10 chunks) vs sqlite3 .import", median(sum(xs) for xs in ours) * 1000,
           median(sum(xs) for xs in sqlite) * 1000, "ms"))
# The last chunk against the first of the round whose ratio is the median (the lower of two).
middle = sorted(ours, key=lambda xs: xs[-1] / xs[0])[(len(ours) - 1) // 2]
print(line("CSV import: last 10,000 rows vs the first (median round)", middle[-1] * 1000, middle[0] * 1000, "ms",
           "<=1.5"))
print(line("CSV download of 100,000 records vs sqlite3 -csv", export_ours * 1000, export_sqlite * 1000, "ms"))
PY

# The same rows as a new library through the pages, as a user makes one from a CSV file.
. "$here/bench/cgi_server.sh"
trivial_cgi
start_server "$work/trivial"
python3 "$here/bench/csv_new_library.py" "$base" "$work/data/items.csv"
