#!/usr/bin/env bash
# The fixed data set (bench/dataset.py, 100,000 records) through the whole program. First its CSV
# loaded from the shell by `db -csv -i` into an empty library of its four fields (the layout and
# indexes of the page benchmark's library), beside the sqlite3 shell's .import into a table with
# the same indexes: time, rows per second, store size. Then the pages of the filled library,
# whole requests through lighttpd with wrk (-t2 -c8, 30 s timeout), each page in turn for ROUNDS
# rounds of SECONDS, beside the trivial C CGI program of bench/serve.sh (linked statically, as
# `db` is) in the same rounds: the first 20 records, 20 from record 50,001, the first 20 sorted
# by "Num" descending, 20 from the 50,001st in that order, record 50,000 and a random record (a
# wrk script); then what one request of each costs the machine (CPU in user and kernel mode, page
# faults, peak memory, system calls on files). One line per page: requests/s, p50 and p99
# latency, the ratio to the trivial program, peak memory. Goals: the first page, the first page
# sorted and the record pages at least 0.85 of the trivial program's requests per second, the
# others 0.6, under 20 MB for one request.
#   bench/ui_pages.sh [--pinned|--unpinned] BUILD_DIR [SECONDS] [ROUNDS] [RECORDS]
# Pinned, lighttpd and its CGI children run on cores 0 and 1 and wrk on cores 2 and 3, so that a
# rate shows what a request costs rather than how many cores are idle; the default is pinned on a
# machine of at least 4 cores. The requests are guests' without a session (the web server's
# session-less mark): eight connections of one visitor would otherwise wait for each other's hold
# on the session.
# BUILD_DIR is an optimised build with the benchmarks (build/bench of `make bench`): its db and
# bench/fill_library, which fills the library from the data set's CSV through the record editor,
# committing every 1,000 (and, given no rows, lays out the empty library of the load); RECORDS
# takes only the data set's first rows. WEBDB_PAGES names another template folder. `db` is served
# as `make run` serves it, by the warm parent; WEBDB_MODE=cgi measures it started as a CGI
# program for each request instead.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
pinned=auto
case "${1:-}" in
  --pinned) pinned=yes; shift ;;
  --unpinned) pinned=no; shift ;;
esac
if [ "$pinned" = auto ]; then
  if [ "$(nproc)" -ge 4 ] && command -v taskset > /dev/null; then pinned=yes; else pinned=no; fi
fi
if [ "$pinned" = yes ]; then
  server_cpus=0,1
  client_cpus=2,3
fi
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-10}
rounds=${3:-2}
records=${4:-100000}
. "$here/bench/cgi_server.sh"
items_server ui-pages "$records"
# The goals are set against the statically linked trivial program: it is served in place of the
# dynamic one (the web server runs the file anew for each request).
trivial_cgi static
cp -f "$work/trivial_static" "$work/root/trivial"

# ---- the load from the shell, beside the sqlite3 shell's .import

# The command line's columns: the record number, the creator (none) and the four fields, after
# the data set's header line (skipped by "-f" and by --skip 1).
python3 - "$work/data/items.csv" "$work/data/items-job.csv" "$records" <<'PY'
import csv, sys
source, target, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(source, newline="") as inp, open(target, "w", newline="") as out:
    rows = csv.reader(inp)
    write = csv.writer(out, lineterminator="\r\n").writerow
    write(["RNumber", "Creator"] + next(rows))
    for n, row in enumerate(rows, 1):
        if n > limit:
            break
        write([n, ""] + row)
PY
head -n $((records + 1)) "$work/data/items.csv" > "$work/data/items-head.csv"
load=$work/load
mkdir -p "$load"
read -r loaded _ < <("$build/bench/fill_library" "$load" "$work/data/items.csv" 0)
[ -n "$loaded" ] || { echo "fill_library made no empty library" >&2; exit 1; }
cp "$build/app/db" "$load/db"
# The export that counts the loaded records runs its page template.
ln -s "${WEBDB_PAGES:-$here/ui/page}" "$load/tva/page"
start=$(date +%s.%N)
(cd "$load" && ./db -csv -f -i "$work/data/items-job.csv" -l "$loaded") > "$work/load.out"
done_at=$(date +%s.%N)
if [ -s "$work/load.out" ]; then echo "db -csv -i: $(cat "$work/load.out")" >&2; exit 1; fi
exported=$(cd "$load" && ./db -csv -l "$loaded" | grep -c $'\r$' || true)
[ "$exported" = "$records" ] || { echo "the load holds $exported records, not $records" >&2; exit 1; }
store_bytes=$(stat -c %s "$load/tva/data/db/$loaded.qel")
sqlite3 "$work/load.sqlite" "CREATE TABLE items(Title TEXT, Num INTEGER, Day TEXT, Note TEXT);
  CREATE INDEX items_num ON items(Num); CREATE INDEX items_day ON items(Day);"
sql_start=$(date +%s.%N)
sqlite3 "$work/load.sqlite" ".import --csv --skip 1 $work/data/items-head.csv items"
sql_done=$(date +%s.%N)
sql_rows=$(sqlite3 "$work/load.sqlite" "SELECT count(*) FROM items")
[ "$sql_rows" = "$records" ] || { echo "sqlite3 imported $sql_rows rows, not $records" >&2; exit 1; }
sql_bytes=$(stat -c %s "$work/load.sqlite")
python3 - "$here/bench" "$records" "$start" "$done_at" "$store_bytes" "$sql_start" "$sql_done" "$sql_bytes" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from results import line
rows = int(sys.argv[2])
ours, ours_bytes = float(sys.argv[4]) - float(sys.argv[3]), int(sys.argv[5])
theirs, their_bytes = float(sys.argv[7]) - float(sys.argv[6]), int(sys.argv[8])
print(f"{'load of the data set':28}{'seconds':>9}{'rows/s':>10}{'store MB':>10}")
for name, secs, size in (("db -csv -i", ours, ours_bytes), ("sqlite3 .import", theirs, their_bytes)):
    print(f"{'  ' + name + ':':28}{secs:9.2f}{rows / secs:10.0f}{size / 1048576:10.1f}")
print(f"{'  ratio of times:':28}{ours / theirs:9.2f}")
print(line(f"db -csv -i of {rows:,} rows against sqlite3 .import", ours * 1000, theirs * 1000, "ms"))
PY

# ---- the pages

middle=$((records / 2 + 1))
# The 50,001st record in the order of "Num" descending, as SQLite orders the data set; ties keep
# no order of their own, so the page is checked by its values.
read -r sorted_start < <(sqlite3 "$work/data/items.sqlite" \
  "SELECT RNumber FROM items WHERE RNumber <= $records ORDER BY Num DESC LIMIT 1 OFFSET $((middle - 1))")
sorted_nums=$(sqlite3 "$work/data/items.sqlite" \
  "SELECT Num FROM items WHERE RNumber <= $records ORDER BY Num DESC LIMIT 20 OFFSET $((middle - 1))" | tr '\n' ' ')
first_nums=$(sqlite3 "$work/data/items.sqlite" \
  "SELECT Num FROM items WHERE RNumber <= $records ORDER BY Num DESC LIMIT 20" | tr '\n' ' ')
names=("first 20 records" "20 from record $middle" "first 20 by Num descending" "20 from position $middle by Num desc."
       "record $((records / 2))" "a random record")
queries=("page=DBView&DID=$library" "page=DBView&DID=$library&H=$middle"
         "page=DBView&DID=$library&S=$number&R=1" "page=DBView&DID=$library&S=$number&R=1&H=$sorted_start"
         "page=DBRecord&DID=$library&RID=$((records / 2))" "page=DBRecord&DID=$library&RID=1")
goals=(0.85 0.6 0.85 0.6 0.85 0.85)

# Guests are let in through the first visit's form; every request is a guest's without session.
python3 - "$here/tests/e2e" "$base" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from field_pages_http import install
install(sys.argv[2], [], guests=True)
PY
mark="X-Torvik-Sessionless-Request: 1"

# Each page must show what it is measured for: the number field's cells of its records.
nums_of() { grep -o "id=\"record-value-$number-[0-9]*\"[^>]*>[^<]*" "$1" | sed 's/.*>//' | tr -d ', ' | tr '\n' ' '; }
rids_of() { grep -o "id=\"record-value-$number-[0-9]*\"" "$1" | sed 's/.*-\([0-9]*\)"/\1/' | tr '\n' ' '; }
for i in "${!queries[@]}"; do
  curl -sf -H "$mark" -o "$work/page$i.html" "$base/db?${queries[$i]}"
done
check() { [ "$2" = "$3" ] || { echo "$1 shows $2, not $3:" >&2; head -c 1500 "$4" >&2; exit 1; }; }
check "${names[0]}" "$(rids_of "$work/page0.html")" "$(seq -s ' ' 1 20) " "$work/page0.html"
check "${names[1]}" "$(rids_of "$work/page1.html")" "$(seq -s ' ' "$middle" $((middle + 19))) " "$work/page1.html"
check "${names[2]}" "$(nums_of "$work/page2.html")" "$first_nums" "$work/page2.html"
check "${names[3]}" "$(nums_of "$work/page3.html")" "$sorted_nums" "$work/page3.html"
for i in 4 5; do
  shown=$(grep -c "id=\"record-value-$number-" "$work/page$i.html" || true)
  check "${names[$i]}" "$shown" 1 "$work/page$i.html"
done

# The random record: each request of a wrk thread asks for a record drawn anew.
cat > "$work/random.lua" <<LUA
math.randomseed(52)
wrk.headers["X-Torvik-Sessionless-Request"] = "1"
request = function()
  return wrk.format("GET", "/db?page=DBRecord&DID=$library&RID=" .. math.random(1, $records))
end
LUA
cat > "$work/mark.lua" <<'LUA'
wrk.headers["X-Torvik-Sessionless-Request"] = "1"
LUA

# wrk_run URL SCRIPT: "requests/s p50-ms p99-ms" of one run.
wrk_run() {
  ${client_cpus:+taskset -c "$client_cpus"} wrk -t2 -c8 -d"${seconds}s" --timeout 30s --latency -s "$2" "$1" |
    python3 -c '
import re, sys
text = sys.stdin.read()
def ms(label):
    found = re.search(r"^\s*" + label + r"%\s+([\d.]+)(us|ms|s)\b", text, re.M)
    if not found:
        sys.exit("wrk printed no " + label + "% latency:\n" + text)
    return float(found.group(1)) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[found.group(2)]
rate = re.search(r"^Requests/sec:\s+([\d.]+)", text, re.M)
errors = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
if errors or not rate:
    sys.exit("wrk: " + text)
print(rate.group(1), ms("50"), ms("99"))'
}

results=("" "" "" "" "" "" "")
for _ in $(seq "$rounds"); do
  for i in "${!queries[@]}"; do
    if [ "$i" = 5 ]; then
      results[$i]+="$(wrk_run "$base/db" "$work/random.lua");"
    else
      results[$i]+="$(wrk_run "$base/db?${queries[$i]}" "$work/mark.lua");"
    fi
  done
  results[6]+="$(wrk_run "$base/trivial" "$work/mark.lua");"
done

# What one request costs: db run as the web server runs it, in the program directory with the
# CGI environment, $costs_runs times by a small parent that forks it and waits with wait4, which
# gives the child's own CPU time in user and kernel mode, its page faults and its peak resident
# memory (python3's RUSAGE_CHILDREN would also count the pages the child shared with python3
# until its exec: its peak is printed as a bound). Then one request under strace: the system
# calls that touch files, by name. Pinned, on the server's first core.
costs_runs=${costs_runs:-30}
cat > "$work/cost.c" <<'C'
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
int main(int argc, char** argv) {
    pid_t child = fork();
    if (child == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return 2;
    fprintf(stderr, "%ld %ld %ld %ld\n", usage.ru_maxrss,
            usage.ru_utime.tv_sec * 1000000L + usage.ru_utime.tv_usec,
            usage.ru_stime.tv_sec * 1000000L + usage.ru_stime.tv_usec, usage.ru_minflt + usage.ru_majflt);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}
C
cc -O2 -o "$work/cost" "$work/cost.c"
one_core=${server_cpus%%,*}
costs=()
calls=()
for i in 0 1 2 3 4 5 6; do
  program=db
  query=${queries[$i]:-}
  [ "$i" = 5 ] && query="page=DBRecord&DID=$library&RID=$((RANDOM % records + 1))"
  [ "$i" = 6 ] && program=trivial
  costs+=("$(${one_core:+taskset -c "$one_core"} python3 - "$work/root" "$work/cost" "$program" "$query" "$costs_runs" <<'PY'
import resource, subprocess, sys
root, cost, program, query, runs = sys.argv[1:]
env = {"HTTP_X_TORVIK_SESSIONLESS_REQUEST": "1", "REQUEST_METHOD": "GET", "QUERY_STRING": query, "SCRIPT_NAME": "/db",
       "SERVER_NAME": "127.0.0.1", "SERVER_PORT": "80", "REMOTE_ADDR": "127.0.0.1", "GATEWAY_INTERFACE": "CGI/1.1",
       "SERVER_PROTOCOL": "HTTP/1.1", "SERVER_SOFTWARE": "lighttpd"}
totals = [0, 0, 0, 0]
for _ in range(int(runs)):
    done = subprocess.run([cost, root + "/" + program], cwd=root, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"{program} exited with {done.returncode} for {query}")
    for n, value in enumerate(done.stderr.split()):
        totals[n] = max(totals[n], int(value)) if n == 0 else totals[n] + int(value)
# own peak KB, python3's bound KB, user us, kernel us, faults per request
n = int(runs)
print(totals[0], resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, totals[1] // n, totals[2] // n, totals[3] // n)
PY
)")
  if command -v strace > /dev/null; then
    calls+=("$(cd "$work/root" && env -i HTTP_X_TORVIK_SESSIONLESS_REQUEST=1 REQUEST_METHOD=GET QUERY_STRING="$query" \
      SCRIPT_NAME=/db SERVER_NAME=127.0.0.1 SERVER_PORT=80 REMOTE_ADDR=127.0.0.1 GATEWAY_INTERFACE=CGI/1.1 \
      SERVER_PROTOCOL=HTTP/1.1 strace -f -c -U name,calls -o "$work/strace.txt" "./$program" > /dev/null &&
      awk '$1 ~ /^(openat|open|read|pread64|write|pwrite64|flock|fcntl|fsync|fdatasync|rename|unlink|utimensat|newfstatat|mmap|brk|total)$/ \
        {printf "%s %s ", $1, $2}' "$work/strace.txt")")
  else
    calls+=("")
  fi
done

python3 - "$here/bench" "$pinned" "${#names[@]}" "${names[@]}" "${goals[@]}" "${results[@]}" "${costs[@]}" "${calls[@]}" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from results import line
pinned = sys.argv[2] == "yes"
n = int(sys.argv[3])
args = sys.argv[4:]
names, goals = args[:n], [float(g) for g in args[n:2 * n]]
runs = [[[float(x) for x in one.split()] for one in arg.split(";") if one] for arg in args[2 * n:3 * n + 1]]
costs = [[int(x) for x in arg.split()] for arg in args[3 * n + 1:4 * n + 2]]
calls = args[4 * n + 2:]
mean = lambda xs: sum(xs) / len(xs)
def summary(rs):
    return mean([r[0] for r in rs]), mean([r[1] for r in rs]), mean([r[2] for r in rs])
trivial = summary(runs[n])
where = "pinned: lighttpd and CGI on cores 0-1, wrk on 2-3" if pinned else "not pinned"
print(f"pages: wrk -t2 -c8, {len(runs[n])} runs each in turn, {where}")
print(f"{'':40}{'req/s':>9}{'p50 ms':>9}{'p99 ms':>9}{'ratio':>8}{'peak MB':>9}")
results = []
for name, goal, rs, cost in zip(names + ["static trivial C CGI"], goals + [0], runs, costs):
    rate, p50, p99 = summary(rs)
    own, bound, user, kernel, faults = cost
    ratio = rate / trivial[0]
    mark = "" if name == "static trivial C CGI" else \
        f"  goal >= {goal}: {'met' if ratio >= goal else 'MISSED'}; < 20 MB: {'met' if own < 20 * 1024 else 'MISSED'}"
    print(f"{name + ':':40}{rate:9.1f}{p50:9.2f}{p99:9.2f}{ratio:8.3f}{own / 1024:9.1f}{mark}")
    if name != "static trivial C CGI":
        results.append(line(f"{name} against the trivial CGI ({'pinned' if pinned else 'not pinned'})", rate,
                            trivial[0], "req/s", f">={goal}", own, costs[n][0], 20))
print("one request (own figures of the child; python3's RUSAGE_CHILDREN bound of the peak):")
print(f"{'':40}{'user ms':>8}{'kernel ms':>10}{'faults':>8}{'peak MB':>9}  system calls on files")
for name, (own, bound, user, kernel, faults), counted in zip(names + ["static trivial C CGI"], costs, calls):
    print(f"{'  ' + name + ':':40}{user / 1000:8.2f}{kernel / 1000:10.2f}{faults:8d}{own / 1024:9.1f}"
          f"  (bound {bound / 1024:.1f} MB)  {counted}")
for result in results:
    print(result)
PY
