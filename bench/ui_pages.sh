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
# latency, the ratio to the trivial program, peak memory. Goals: warm, the first page, the sorted
# page from the middle and the record pages 1.5 times the trivial program's requests per second,
# the first page sorted 0.85, the plain page from the middle 0.6, under 20 MB for one request.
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
# The peer web database of ../shared/peer/README.md, when PEER_DIR names its installation (set up
# and filled with the same rows, listening at NC_URL, default http://127.0.0.1:18090, on the
# server's cores), takes its turn in the same rounds on the list's first page, the sorted list from
# its middle, one record and a random record; without it the script says so. Each round's ratios
# (to the trivial program and to the peer) are summed up as min/median/max; each run also counts
# the CPU time and the minor page faults of the serving processes (lighttpd with its children,
# the peer's process) per request. The peer answers JSON, we answer whole HTML pages.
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

# The command line's columns: the record number, creation time, creator, modification time and
# modifier (empty: made now by the importer) and the four fields, after the data set's header line
# (skipped by "-f" and by --skip 1).
python3 - "$work/data/items.csv" "$work/data/items-job.csv" "$records" <<'PY'
import csv, sys
source, target, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(source, newline="") as inp, open(target, "w", newline="") as out:
    rows = csv.reader(inp)
    write = csv.writer(out, lineterminator="\r\n").writerow
    write(["RNumber", "CTime", "Creator", "MTime", "Modifier"] + next(rows))
    for n, row in enumerate(rows, 1):
        if n > limit:
            break
        write([n, "", "", "", ""] + row)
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
# Warm, the list's first page, the sorted list from its middle and the record pages are to beat
# the trivial program (which must still be started anew) by half; against the persistent peer the
# record pages are to be even and the list's first page twice as fast.
goals=(1.5 0.6 0.85 1.5 1.5 1.5)
peer_goals=(2 - - - 1 1)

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

# The peer, when installed and answering: its table and token, its pages beside ours (by the index
# of our page), and its process for the CPU count.
peer_pages=()
peer=""
peer_url=${NC_URL:-http://127.0.0.1:18090}
if [ -n "${PEER_DIR:-}" ] && [ -s "$PEER_DIR/bench-state.json" ] && [ "$records" = 100000 ] &&
   curl -sf -o /dev/null "$peer_url/api/v1/health"; then
  peer_table=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["table_id"])' "$PEER_DIR/bench-state.json")
  # Its helpers (nc.py) beside its README; PEER_HELPERS names them from a worktree.
  peer_token=$(PEER_DIR=$PEER_DIR NC_URL=$peer_url python3 - "${PEER_HELPERS:-$here/../shared/peer}" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from nc import signin
print(signin())
PY
)
  peer=$(ss -ltnpH "sport = :${peer_url##*:}" | sed -n 's/.*pid=\([0-9]*\).*/\1/p' | head -n 1)
  peer_pages[0]="$peer_url/api/v2/tables/$peer_table/records?limit=20"
  peer_pages[3]="$peer_url/api/v2/tables/$peer_table/records?limit=20&offset=50000&sort=-Num"
  peer_pages[4]="$peer_url/api/v2/tables/$peer_table/records/50000"
  peer_pages[5]="$peer_url"
  curl -sf -H "xc-auth: $peer_token" "${peer_pages[4]}" | grep -q '"Num"' ||
    { echo "the peer does not answer its record 50000" >&2; exit 1; }
  # Its first answers of each kind are slow (code compiled on first use): not measured.
  for url in "${peer_pages[0]}" "${peer_pages[3]}" "${peer_pages[4]}" "$peer_url/api/v2/tables/$peer_table/records/7"; do
    for _ in 1 2 3; do curl -sf -o /dev/null -H "xc-auth: $peer_token" "$url"; done
  done
  cat > "$work/peer.lua" <<LUA
wrk.headers["xc-auth"] = "$peer_token"
LUA
  cat > "$work/peer_random.lua" <<LUA
math.randomseed(52)
wrk.headers["xc-auth"] = "$peer_token"
request = function()
  return wrk.format("GET", "/api/v2/tables/$peer_table/records/" .. math.random(1, 100000))
end
LUA
  echo "the peer at $peer_url (process ${peer:-unknown}) takes its turn in each round"
else
  echo "without the peer (PEER_DIR names no installed, filled and answering peer; 100,000 records only)"
fi

# tree_cpu PID: CPU seconds and minor page faults of the process and its descendants (those
# reaped included), 0 0 for none.
cat > "$work/tree_cpu.py" <<'PY'
import os, sys
root = sys.argv[1] if len(sys.argv) > 1 else ""
stats = {}
for pid in os.listdir("/proc"):
    if pid.isdigit():
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        stats[pid] = (fields[1], sum(int(x) for x in fields[11:15]), int(fields[7]) + int(fields[8]))
total, faults, unvisited = 0, 0, [root] if root in stats else []
while unvisited:
    pid = unvisited.pop()
    total += stats[pid][1]
    faults += stats[pid][2]
    unvisited += [child for child, (parent, _, _) in stats.items() if parent == pid]
print(total / os.sysconf("SC_CLK_TCK"), faults)
PY
tree_cpu() { python3 "$work/tree_cpu.py" "$1"; }

# wrk_run URL SCRIPT [PID]: "requests/s p50-ms p99-ms CPU-ms-per-request faults-per-request" of one
# run, the CPU and minor page faults of PID's processes (default lighttpd's).
wrk_run() {
  local pid=${3:-$server} before after
  before=$(tree_cpu "$pid")
  ${client_cpus:+taskset -c "$client_cpus"} wrk -t2 -c8 -d"${seconds}s" --timeout 30s --latency -s "$2" "$1" > "$work/wrk.txt"
  after=$(tree_cpu "$pid")
  # The work of requests wrk left unanswered (a slow sort goes on after its client is gone) is
  # done before the next run starts, so that it does not weigh on that run's cores.
  python3 - "$work/tree_cpu.py" "$pid" <<'PY'
import subprocess, sys, time
def cpu():
    return float(subprocess.run([sys.executable] + sys.argv[1:], capture_output=True, text=True).stdout.split()[0])
last = cpu()
for _ in range(120):
    time.sleep(0.25)
    now = cpu()
    if now - last < 0.025:
        break
    last = now
PY
  python3 -c '
import re, sys
text = open(sys.argv[1]).read()
(cpu_before, faults_before), (cpu_after, faults_after) = (arg.split() for arg in sys.argv[2:4])
cpu = float(cpu_after) - float(cpu_before)
faults = int(faults_after) - int(faults_before)
def ms(label):
    found = re.search(r"^\s*" + label + r"%\s+([\d.]+)(us|ms|s)\b", text, re.M)
    if not found:
        sys.exit("wrk printed no " + label + "% latency:\n" + text)
    return float(found.group(1)) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[found.group(2)]
rate = re.search(r"^Requests/sec:\s+([\d.]+)", text, re.M)
errors = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
count = re.search(r"^\s*(\d+) requests in", text, re.M)
if errors or not rate or not count or not int(count.group(1)):
    sys.exit("wrk: " + text)
print(rate.group(1), ms("50"), ms("99"), cpu * 1000 / int(count.group(1)), faults / int(count.group(1)))' "$work/wrk.txt" "$before" "$after"
}

# Each round: our page, then the peer's same page, in the pages' order; then the trivial program.
results=("" "" "" "" "" "" "")
peer_results=("" "" "" "" "" "")
for round in $(seq "$rounds"); do
  for i in "${!queries[@]}"; do
    if [ "$i" = 5 ]; then
      results[$i]+="$(wrk_run "$base/db" "$work/random.lua");"
    else
      results[$i]+="$(wrk_run "$base/db?${queries[$i]}" "$work/mark.lua");"
    fi
    if [ -n "${peer_pages[$i]:-}" ]; then
      peer_results[$i]+="$(wrk_run "${peer_pages[$i]}" "$work/$([ "$i" = 5 ] && echo peer_random || echo peer).lua" "$peer");"
    fi
  done
  results[6]+="$(wrk_run "$base/trivial" "$work/mark.lua");"
  echo "round $round of $rounds done at $(date -u +%H:%M:%S); $(uptime | sed 's/.*load/load/')"
done

# The peak memory of the children that serve the requests, sampled while each page is under load
# (warm: the children of the parent, which the keeper runs under lighttpd; CGI: lighttpd's
# children); the private part (what the child did not share with its parent) and the resident
# set. The parent's own figures beside them.
cat > "$work/child_memory.py" <<'PY'
import os, sys, time
root, depth, until = sys.argv[1], int(sys.argv[2]), time.time() + float(sys.argv[3])
def kb(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            values = dict((l.split()[0], int(l.split()[1])) for l in f if l.split()[0].endswith(":") and len(l.split()) == 3)
        return values["Private_Clean:"] + values["Private_Dirty:"], values["Rss:"]
    except (OSError, KeyError, IndexError, ValueError):
        return 0, 0
def at_depth(want):
    parents = {}
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open(f"/proc/{pid}/stat") as f:
                    parents[pid] = f.read().rsplit(")", 1)[1].split()[1]
            except OSError:
                pass
    level = [root]
    for _ in range(want):
        level = [p for p, parent in parents.items() if parent in level]
    return level
private = rss = 0
while time.time() < until:
    for pid in at_depth(depth):
        p, r = kb(pid)
        private, rss = max(private, p), max(rss, r)
parent = at_depth(depth - 1)
print(private, rss, *(kb(parent[0]) if depth > 1 and parent else (0, 0)))
PY
depth=$([ "${WEBDB_MODE:-warm}" = warm ] && echo 3 || echo 1)
memory=()
for i in "${!queries[@]}"; do
  script=$work/mark.lua url="$base/db?${queries[$i]}"
  [ "$i" = 5 ] && script=$work/random.lua url="$base/db"
  ${client_cpus:+taskset -c "$client_cpus"} wrk -t2 -c8 -d4s --timeout 30s -s "$script" "$url" > /dev/null &
  memory+=("$(${client_cpus:+taskset -c "$client_cpus"} python3 "$work/child_memory.py" "$server" "$depth" 3.5)")
  wait $!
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

python3 - "$here/bench" "$pinned" "${#names[@]}" "${names[@]}" "${goals[@]}" "${results[@]}" "${costs[@]}" "${calls[@]}" \
  "${peer_results[@]}" "${memory[@]}" "${WEBDB_MODE:-warm}" "${peer_goals[@]}" <<'PY'
import statistics, sys
sys.path.insert(0, sys.argv[1])
from results import line
pinned = sys.argv[2] == "yes"
n = int(sys.argv[3])
args = sys.argv[4:]
names, goals = args[:n], [float(g) for g in args[n:2 * n]]
parse = lambda arg: [[float(x) for x in one.split()] for one in arg.split(";") if one]
runs = [parse(arg) for arg in args[2 * n:3 * n + 1]]
costs = [[int(x) for x in arg.split()] for arg in args[3 * n + 1:4 * n + 2]]
calls = args[4 * n + 2:5 * n + 3]
peers = [parse(arg) for arg in args[5 * n + 3:6 * n + 3]]
memory = [[int(x) for x in arg.split()] for arg in args[6 * n + 3:7 * n + 3]]
mode = args[7 * n + 3]
peer_goals = args[7 * n + 4:8 * n + 4]
mean = lambda xs: sum(xs) / len(xs)
def summary(rs):
    return tuple(mean([r[k] for r in rs]) for k in range(5))
def spread(ours, theirs):
    ratios = sorted(a[0] / b[0] for a, b in zip(ours, theirs))
    return f"{ratios[0]:.2f} / {statistics.median(ratios):.2f} / {ratios[-1]:.2f}", statistics.median(ratios)
trivial = summary(runs[n])
where = "pinned: lighttpd and CGI on cores 0-1, wrk on 2-3" if pinned else "not pinned"
print(f"pages ({mode} db): wrk -t2 -c8, {len(runs[n])} rounds, each page in turn, {where}")
print(f"{'':40}{'req/s':>9}{'p50 ms':>9}{'p99 ms':>9}{'CPU ms':>8}{'faults':>8}{'ratio':>7}  min / median / max of the rounds")
results = []
for name, goal, rs, peer, peer_goal in zip(names + ["static trivial C CGI"], goals + [0], runs, peers + [[]],
                                           peer_goals + ["-"]):
    rate, p50, p99, cpu, faults = summary(rs)
    if name == "static trivial C CGI":
        print(f"{name + ':':40}{rate:9.1f}{p50:9.2f}{p99:9.2f}{cpu:8.2f}{faults:8.0f}")
        continue
    rounds, median = spread(rs, runs[n])
    print(f"{name + ':':40}{rate:9.1f}{p50:9.2f}{p99:9.2f}{cpu:8.2f}{faults:8.0f}{rate / trivial[0]:7.3f}  to trivial {rounds}"
          f"  goal >= {goal}: {'met' if median >= goal else 'MISSED'}")
    results.append(line(f"{name} against the trivial CGI ({'pinned' if pinned else 'not pinned'}, {mode})", rate,
                        trivial[0], "req/s", f">={goal}", memory[names.index(name)][0],
                        costs[n][0], 20))
    if peer:
        prate, pp50, pp99, pcpu, pfaults = summary(peer)
        rounds, median = spread(rs, peer)
        print(f"{'  the peer, same page (JSON):':40}{prate:9.1f}{pp50:9.2f}{pp99:9.2f}{pcpu:8.2f}{pfaults:8.0f}"
              f"{rate / prate:7.3f}  ours / peer {rounds}" +
              ("" if peer_goal == "-" else f"  goal >= {peer_goal}: {'met' if median >= float(peer_goal) else 'MISSED'}"))
        results.append(line(f"{name} against the peer ({mode})", rate, prate, "req/s",
                            "-" if peer_goal == "-" else f">={peer_goal}"))
if not any(peers):
    print("the peer: not measured (not installed or not answering)")
print("(CPU ms and faults: the CPU time and minor page faults of lighttpd with its children, or of the peer's")
print(" process, per request; warm, the parent's own and its children's)")
print(f"children under load ({mode}; sampled): peak private MB, peak resident MB" +
      ("; the parent: private MB, resident MB" if mode == "warm" else ""))
for name, m in zip(names, memory):
    parent = f"{m[2] / 1024:9.1f}{m[3] / 1024:9.1f}" if mode == "warm" else ""
    print(f"{'  ' + name + ':':40}{m[0] / 1024:9.1f}{m[1] / 1024:9.1f}{parent}"
          f"  < 20 MB: {'met' if m[0] < 20 * 1024 else 'MISSED'}")
print("one request started as a CGI program (own figures of the child; python3's RUSAGE_CHILDREN bound of the peak):")
print(f"{'':40}{'user ms':>8}{'kernel ms':>10}{'faults':>8}{'peak MB':>9}  system calls on files")
for name, (own, bound, user, kernel, faults), counted in zip(names + ["static trivial C CGI"], costs, calls):
    print(f"{'  ' + name + ':':40}{user / 1000:8.2f}{kernel / 1000:10.2f}{faults:8d}{own / 1024:9.1f}"
          f"  (bound {bound / 1024:.1f} MB)  {counted}")
for result in results:
    print(result)
PY
