# Sourced by the whole-request benchmarks: the trivial C CGI program they compare `db` with, and
# lighttpd serving both from a scratch folder. Expects $here (the source root), $build and $work;
# sets $server (lighttpd's process, which the caller's exit trap stops) and $base (its URL); and
# for the page benchmarks the fixed data set's library (items_server does it all) and guest
# sessions.

# trivial_cgi [static]: compiles $work/trivial, and $work/trivial_static too when asked.
trivial_cgi() {
  cat > "$work/trivial.c" <<'C'
#include <stdio.h>
int main(void) {
    fputs("Content-Type: text/html\r\n\r\n<html><body>hello</body></html>\r\n", stdout);
    return 0;
}
C
  cc -O2 -o "$work/trivial" "$work/trivial.c"
  if [ "${1:-}" = static ]; then cc -O2 -static -o "$work/trivial_static" "$work/trivial.c"; fi
}

# Pinned rounds: $server_cpus and $client_cpus (taskset lists, empty: not pinned) hold lighttpd
# with its CGI children and wrk on cores of their own, so that a request's cost shows as rate.
server_cpus=${server_cpus:-}
client_cpus=${client_cpus:-}

# start_server "EXTRA CGI PROGRAMS": lighttpd on a free port over the program directory
# $work/root, answering once the trivial program does.
start_server() {
  local port
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  WEBDB_ROOT="$work/root" WEBDB_PORT=$port WEBDB_EXTRA_CGI="$1" \
    ${server_cpus:+taskset -c "$server_cpus"} "$here/tools/run-server.sh" "$build" > "$work/server.log" 2>&1 &
  server=$!
  base="http://127.0.0.1:$port"
  for _ in $(seq 100); do
    curl -s -o /dev/null "$base/trivial" && break
    sleep 0.1
  done
}

# fill_items [RECORDS]: the fixed data set (bench/dataset.py) into $work/data, and the program
# directory $work/root with the library "Items" filled from its first RECORDS rows (default all)
# by $build/bench/fill_library. Sets $library, the field numbers $title $number $day $note, and
# the stored $totaling and $query, the list view $view and the month grid view $calendar.
fill_items() {
  local start filled
  [ -x "$build/bench/fill_library" ] || { echo "missing $build/bench/fill_library: build it in $build" >&2; exit 2; }
  python3 "$here/bench/dataset.py" "$work/data"
  start=$(date +%s.%N)
  read -r library title number day note totaling query view calendar < <("$build/bench/fill_library" "$work/root" "$work/data/items.csv" ${1:+"$1"})
  [ -n "$calendar" ] || { echo "fill_library failed" >&2; exit 1; }
  filled=$(date +%s.%N)
  python3 -c "import sys; print(f'filled {int(sys.argv[1]):,} records in {float(sys.argv[3]) - float(sys.argv[2]):.1f} s')" \
    "${1:-100000}" "$start" "$filled"
}

# guest_sessions N: the first visit's form sent (guests let in), then N guest sessions, each made
# by a first visit to DBIndex, in $sessions; the first in $session; $work/sessions.lua gives each
# wrk thread its own. A guest's browser keeps the session its first page made and asks for one
# page at a time (a request holds its session's store), so each connection of a measurement is a
# visitor of its own on its own thread: the pages then show a visitor's reading rather than the
# making of a new session.
guest_sessions() {
  python3 - "$here/tests/e2e" "$base" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from field_pages_http import install
# A fresh installation shows only its first visit's form: the administrator sets a password and
# lets guests in, through the pages.
install(sys.argv[2], [], guests=True)
PY
  sessions=()
  for _ in $(seq "$1"); do
    sessions+=("$(curl -sf -D - -o /dev/null "$base/db?page=DBIndex" | tr -d '\r' | sed -n 's/^Set-Cookie: \(DBSESSID=[^;]*\).*/\1/p')")
    [ -n "${sessions[-1]}" ] || { echo "no session cookie from DBIndex" >&2; exit 1; }
  done
  session=${sessions[0]}
  {
    echo "local sessions = {"
    printf '  "%s",\n' "${sessions[@]}"
    echo "}"
    cat <<'LUA'
local made = 0
function setup(thread)
  made = made + 1
  thread:set("session", sessions[made])
end
function init(args)
  wrk.headers["Cookie"] = session
end
LUA
  } > "$work/sessions.lua"
}

# session_rate URL: requests per second over $seconds seconds, one connection per guest session
# of guest_sessions (its N connections on N threads).
session_rate() {
  ${client_cpus:+taskset -c "$client_cpus"} wrk -t"${#sessions[@]}" -c"${#sessions[@]}" -d"${seconds}s" \
    -s "$work/sessions.lua" "$1" | awk '/^Requests\/sec:/ {print $2}'
}

# items_server NAME [RECORDS [BENCHMARK...]]: a scratch folder $work (removed at exit, lighttpd
# stopped first), the fixed data set's library filled there (fill_items), and lighttpd serving it
# beside the trivial program. The benchmark programs that the caller runs later on the same
# stores ($build/bench/BENCHMARK) must be built too.
items_server() {
  local program
  for program in app/db ${3:+"${@:3}"}; do
    [ "$program" = app/db ] || program=bench/$program
    [ -x "$build/$program" ] || { echo "missing $build/$program: build the targets db, fill_library ${*:3} in $build" >&2; exit 2; }
  done
  work=$(mktemp -d "/var/tmp/webdb-$1-XXXXXX")
  server=""
  trap '[ -n "$server" ] && { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }; rm -rf "$work"' EXIT
  fill_items "${2:-}"
  trivial_cgi
  start_server "$work/trivial"
}

# first_page CHECK CANDIDATE...: the first query string that the function CHECK accepts (it
# fails with what the page shows instead), in $page ("" for none); says what each showed.
first_page() {
  local check=$1 candidate why
  shift
  page=""
  for candidate in "$@"; do
    if why=$("$check" "$candidate" 2>&1); then
      page=$candidate
      echo "$candidate: $why"
      return
    fi
    echo "$candidate: $why"
  done
}

# against_trivial NAME URL: URL and the trivial program take turns for $rounds rounds of
# $seconds each (session_rate); prints both rates with their rounds and the ratio against the
# page benchmarks' goal (at least 0.7 of the trivial program's requests per second).
against_trivial() {
  local page="" trivial=""
  for _ in $(seq "$rounds"); do
    page+=" $(session_rate "$2")"
    trivial+=" $(session_rate "$base/trivial")"
  done
  python3 - "$here/bench" "$1" "$page" "$trivial" <<'PY'
import sys
sys.path.insert(0, sys.argv.pop(1))
from results import line
name = sys.argv[1]
page, trivial = ([float(x) for x in arg.split()] for arg in sys.argv[2:4])
mean = lambda xs: sum(xs) / len(xs)
ratio = mean(page) / mean(trivial)
for label, xs in (("trivial C CGI", trivial), (name, page)):
    print(f"{label + ':':34}{mean(xs):8.1f} requests/s  (rounds: {', '.join(f'{x:.0f}' for x in xs)})")
print(f"{'ratio to the trivial C CGI:':34}{ratio:8.3f}  goal >= 0.7: {'met' if ratio >= 0.7 else 'MISSED'}")
print(line(f"{name} against the trivial CGI", mean(page), mean(trivial), "req/s", ">=0.7"))
PY
}

# five_requests QUERY: five requests of the first guest session, each timed whole by curl; the
# milliseconds, one a line.
five_requests() {
  for _ in 1 2 3 4 5; do
    curl -sf -H "Cookie: $session" -o /dev/null -w '%{time_total}\n' "$base/db?$1"
  done | awk '{print $1 * 1000}'
}

# five_shell_runs SQL: five runs of the sqlite3 shell over the data set's SQLite file, each timed
# whole (its start included, as a page's is); the milliseconds, one a line.
five_shell_runs() {
  python3 - "$work/data/items.sqlite" "$1" <<'PY'
import subprocess, sys, time
for _ in range(5):
    start = time.perf_counter()
    subprocess.run(["sqlite3", sys.argv[1], sys.argv[2]], check=True, stdout=subprocess.DEVNULL)
    print((time.perf_counter() - start) * 1000)
PY
}

# in_process_medians PROGRAM ID FILTER: the medians of five repetitions of the benchmarks of
# $build/bench/PROGRAM that FILTER selects, run on the page benchmark's stores and data set
# (WEBDB_ITEMS "$work/root $library ID"); one line per benchmark, its name and milliseconds.
# A benchmark that reports an error ends the script.
in_process_medians() {
  WEBDB_DATASET="$work/data" WEBDB_ITEMS="$work/root $library $2" "$build/bench/$1" \
    --benchmark_filter="$3" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=json > "$work/in_process.json"
  python3 - "$work/in_process.json" <<'PY'
import json, sys
benchmarks = json.load(open(sys.argv[1]))["benchmarks"]
errors = [b["run_name"] + ": " + b["error_message"] for b in benchmarks if "error_message" in b]
if errors:
    sys.exit("in process: " + "; ".join(errors))
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
for b in benchmarks:
    if b.get("aggregate_name") == "median":
        print(b["run_name"], b["real_time"] * scale[b["time_unit"]])
PY
}

# rates_of_two RESULT NAME_A "RATES_A" NAME_B "RATES_B" "TRIVIAL" RATIO_LABEL [NOTE]: the mean rates
# of the trivial program and of the two ways of one page, with their rounds; the ratio B / A under
# RATIO_LABEL (NOTE after it); and the summary's result line RESULT for B against A.
rates_of_two() {
  python3 - "$here/bench" "$@" <<'PY'
import sys
sys.path.insert(0, sys.argv.pop(1))
from results import line
result, name_a, a, name_b, b, trivial, ratio_label = sys.argv[1:8]
note = sys.argv[8] if len(sys.argv) > 8 else ""
a, b, trivial = ([float(x) for x in arg.split()] for arg in (a, b, trivial))
mean = lambda xs: sum(xs) / len(xs)
for label, xs in (("trivial C CGI", trivial), (name_a, a), (name_b, b)):
    print(f"{label + ':':34}{mean(xs):8.1f} requests/s  (rounds: {', '.join(f'{x:.0f}' for x in xs)})")
print(f"{ratio_label + ':':34}{mean(b) / mean(a):8.3f}" + (f"  ({note})" if note else ""))
print(line(result, mean(b), mean(a), "req/s"))
PY
}
