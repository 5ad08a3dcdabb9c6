#!/usr/bin/env bash
# The pages of the library of the fixed data set (bench/dataset.py, 100,000 records), whole
# requests through lighttpd: the list page (first 20 records), the same list sorted by the
# Number field "Num", one record page, beside the trivial C CGI program of bench/serve.sh in the
# same run; then the peak memory of one request of each page. Prints rates, ratios and sizes
# against the goals (lists at least 0.8 of the trivial program's requests per second; under
# 20 MB for one request).
#   bench/ui_pages.sh BUILD_DIR [SECONDS] [ROUNDS] [RECORDS]
# BUILD_DIR is an optimised build with the benchmarks (build/bench of `make bench`): its db and
# bench/fill_library, which fills the library from the data set's CSV through the record editor,
# committing every 1,000; RECORDS takes only the data set's first rows.
# The pages and templates taking turns for ROUNDS rounds of SECONDS each, so that a change in the
# machine's load falls on all of them alike. WEBDB_PAGES names another template folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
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

# Peak resident memory of one request: db run as the web server runs it, in the program
# directory with the CGI environment. python3's RUSAGE_CHILDREN counts, besides the child's own
# peak, the pages the child shared with python3 until its exec (Linux keeps them in the peak), so
# it is only a bound; the child's own peak comes from a small parent that forks db and waits for
# it with wait4 (its pages at the fork are few).
cat > "$work/peak.c" <<'C'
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
    fprintf(stderr, "%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}
C
cc -O2 -o "$work/peak" "$work/peak.c"
rss=()
for program in db db db trivial; do
  i=${#rss[@]}
  rss+=("$(python3 - "$work/root" "$work/peak" "$program" "${queries[$i]:-}" "$session" <<'PY'
import resource, subprocess, sys
root, peak, program, query, session = sys.argv[1:]
env = {"HTTP_COOKIE": session, "REQUEST_METHOD": "GET", "QUERY_STRING": query, "SCRIPT_NAME": "/db",
       "SERVER_NAME": "127.0.0.1", "SERVER_PORT": "80", "REMOTE_ADDR": "127.0.0.1", "GATEWAY_INTERFACE": "CGI/1.1",
       "SERVER_PROTOCOL": "HTTP/1.1", "SERVER_SOFTWARE": "lighttpd"}
done = subprocess.run([peak, root + "/" + program], cwd=root, env=env, stdin=subprocess.DEVNULL,
                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
if done.returncode != 0:
    sys.exit(f"{program} exited with {done.returncode} for {query}")
print(f"{done.stderr.strip()}/{resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss}")
PY
)")
done

python3 - "${rates[0]}" "${rates[1]}" "${rates[2]}" "${rates[3]}" "${rss[@]}" <<'PY'
import sys
rates = [[float(x) for x in arg.split()] for arg in sys.argv[1:5]]
rss = [[int(x) for x in arg.split("/")] for arg in sys.argv[5:9]]
mean = lambda xs: sum(xs) / len(xs)
trivial = mean(rates[3])
names = ("list page", "list sorted by number", "record page")
print(f"{'trivial C CGI:':28}{trivial:8.1f} requests/s  (rounds: {', '.join(f'{x:.0f}' for x in rates[3])})")
for name, xs, kb in zip(names, rates, rss):
    ratio = mean(xs) / trivial
    goal = "" if name == "record page" else ("  goal >= 0.8: met" if ratio >= 0.8 else "  goal >= 0.8: MISSED")
    print(f"{name + ':':28}{mean(xs):8.1f} requests/s  (rounds: {', '.join(f'{x:.0f}' for x in xs)})"
          f"  ratio {ratio:.3f}{goal}")
print("peak RSS of one request (own peak; python3's RUSAGE_CHILDREN bound, pages shared until the exec included):")
for name, (own, bound) in zip(names + ("trivial C CGI",), rss):
    goal = "" if name == "trivial C CGI" else f"  goal < 20 MB: {'met' if own < 20 * 1024 and bound < 20 * 1024 else 'MISSED'}"
    print(f"{'  ' + name + ':':28}{own / 1024:6.1f} MB  (bound {bound / 1024:.1f} MB){goal}")
PY
