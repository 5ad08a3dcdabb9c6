#!/usr/bin/env bash
# The pages of the library of the fixed data set (bench/dataset.py, 100,000 records), whole
# requests through lighttpd: the list page (first 20 records), the same list sorted by the
# Number field "Num", one record page, beside the trivial C CGI program of bench/serve.sh in the
# same run; then what one request of each costs the machine (CPU in user and kernel mode, page
# faults, peak memory). Prints rates, ratios and costs against the goals (pinned: list, sorted
# list and record page at least 0.85 of the trivial program's requests per second; not pinned:
# lists at least 0.8; under 20 MB for one request).
#   bench/ui_pages.sh [--pinned|--unpinned] BUILD_DIR [SECONDS] [ROUNDS] [RECORDS]
# Pinned, lighttpd and its CGI children run on cores 0 and 1 and wrk on cores 2 and 3 with 8
# connections, so that a rate shows what a request costs rather than how many cores are idle;
# the default is pinned on a machine of at least 4 cores.
# BUILD_DIR is an optimised build with the benchmarks (build/bench of `make bench`): its db and
# bench/fill_library, which fills the library from the data set's CSV through the record editor,
# committing every 1,000; RECORDS takes only the data set's first rows.
# The pages and templates taking turns for ROUNDS rounds of SECONDS each, so that a change in the
# machine's load falls on all of them alike. WEBDB_PAGES names another template folder.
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
seconds=${2:-5}
rounds=${3:-3}
records=${4:-100000}
. "$here/bench/cgi_server.sh"
items_server ui-pages "$records"

# The record in the middle of the library.
list="page=DBView&DID=$library"
sorted="page=DBView&DID=$library&S=$number"
one="page=DBRecord&DID=$library&RID=$((records / 2))"
queries=("$list" "$sorted" "$one")
names=("list page" "list sorted by number" "record page")
cells=(20 20 1)

connections=8
guest_sessions "$connections"

# Each page must show what it is measured for: its rows of the number field's cells, and the
# sorted list other records than the plain one.
for i in "${!queries[@]}"; do
  curl -sf -H "Cookie: $session" -o "$work/page$i.html" "$base/db?${queries[$i]}"
  shown=$(grep -c "id=\"record-value-$number-" "$work/page$i.html" || true)
  if [ "$shown" != "${cells[$i]}" ]; then
    echo "${names[$i]} (${queries[$i]}) shows $shown cells of the number field, not ${cells[$i]}:" >&2
    head -c 2000 "$work/page$i.html" >&2
    exit 1
  fi
done
if cmp -s "$work/page0.html" "$work/page1.html"; then echo "the sorted list equals the plain one" >&2; exit 1; fi

rates=("" "" "" "")
for _ in $(seq "$rounds"); do
  for i in "${!queries[@]}"; do rates[$i]+=" $(session_rate "$base/db?${queries[$i]}")"; done
  rates[3]+=" $(session_rate "$base/trivial")"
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
for program in db db db trivial; do
  i=${#costs[@]}
  costs+=("$(${one_core:+taskset -c "$one_core"} python3 - "$work/root" "$work/cost" "$program" "${queries[$i]:-}" "$session" "$costs_runs" <<'PY'
import resource, subprocess, sys
root, cost, program, query, session, runs = sys.argv[1:]
env = {"HTTP_COOKIE": session, "REQUEST_METHOD": "GET", "QUERY_STRING": query, "SCRIPT_NAME": "/db",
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
    calls+=("$(cd "$work/root" && env -i HTTP_COOKIE="$session" REQUEST_METHOD=GET QUERY_STRING="${queries[$i]:-}" \
      SCRIPT_NAME=/db SERVER_NAME=127.0.0.1 SERVER_PORT=80 REMOTE_ADDR=127.0.0.1 GATEWAY_INTERFACE=CGI/1.1 \
      SERVER_PROTOCOL=HTTP/1.1 strace -f -c -U name,calls -o "$work/strace.txt" "./$program" > /dev/null &&
      awk '$1 ~ /^(openat|open|read|pread64|write|pwrite64|flock|fcntl|fsync|fdatasync|rename|unlink|utimensat|newfstatat|mmap|brk|total)$/ \
        {printf "%s %s ", $1, $2}' "$work/strace.txt")")
  else
    calls+=("")
  fi
done

python3 - "$here/bench" "$pinned" "${rates[0]}" "${rates[1]}" "${rates[2]}" "${rates[3]}" "${costs[@]}" "${calls[@]}" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from results import line
pinned = sys.argv[2] == "yes"
rates = [[float(x) for x in arg.split()] for arg in sys.argv[3:7]]
costs = [[int(x) for x in arg.split()] for arg in sys.argv[7:11]]
calls = sys.argv[11:15]
mean = lambda xs: sum(xs) / len(xs)
trivial = mean(rates[3])
names = ("list page", "list sorted by number", "record page")
goal = 0.85 if pinned else 0.8
where = "pinned: lighttpd and CGI on cores 0-1, wrk on 2-3" if pinned else "not pinned"
print(f"rounds {where}")
print(f"{'trivial C CGI:':28}{trivial:8.1f} requests/s  (rounds: {', '.join(f'{x:.0f}' for x in rates[3])})")
results = []
for name, xs in zip(names, rates):
    ratio = mean(xs) / trivial
    # Unpinned, only the lists state a goal.
    stated = pinned or name != "record page"
    mark = f"  goal >= {goal}: {'met' if ratio >= goal else 'MISSED'}" if stated else ""
    print(f"{name + ':':28}{mean(xs):8.1f} requests/s  (rounds: {', '.join(f'{x:.0f}' for x in xs)})"
          f"  ratio {ratio:.3f}{mark}")
    results.append(line(f"{name} against the trivial CGI ({'pinned' if pinned else 'not pinned'})", mean(xs), trivial,
                        "req/s", f">={goal}" if stated else "-"))
print("one request (own figures of the child; python3's RUSAGE_CHILDREN bound of the peak):")
print(f"{'':28}{'user ms':>8}{'kernel ms':>10}{'faults':>8}{'peak MB':>9}  system calls on files")
for name, (own, bound, user, kernel, faults), counted in zip(names + ("trivial C CGI",), costs, calls):
    goal_mb = "" if name == "trivial C CGI" else f"  goal < 20 MB: {'met' if own < 20 * 1024 and bound < 20 * 1024 else 'MISSED'}"
    print(f"{'  ' + name + ':':28}{user / 1000:8.2f}{kernel / 1000:10.2f}{faults:8d}{own / 1024:9.1f}"
          f"  (bound {bound / 1024:.1f} MB){goal_mb}  {counted}")
for result in results:
    print(result)
PY
