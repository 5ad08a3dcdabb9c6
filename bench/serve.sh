#!/usr/bin/env bash
# Whole requests per second through lighttpd: `db` serving "DBIndex" beside a trivial C CGI
# program linked dynamically and the same program linked statically (the floor of any CGI
# program), in the same run; prints the three rates and db's ratio to each.
#   bench/serve.sh BUILD_DIR [SECONDS] [ROUNDS]
# The three take turns for ROUNDS rounds of SECONDS each, so that a change in the machine's
# load during the run falls on all of them alike.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-5}
rounds=${3:-3}
work=$(mktemp -d /tmp/webdb-serve-XXXXXX)
server=""
trap '[ -n "$server" ] && { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }; rm -rf "$work"' EXIT

. "$here/bench/cgi_server.sh"
trivial_cgi static
start_server "$work/trivial $work/trivial_static"

rate() {
  wrk -t2 -c8 -d"${seconds}s" "$1" | awk '/^Requests\/sec:/ {print $2}'
}
curl -sf -o /dev/null "$base/db?page=DBIndex"
curl -sf -o /dev/null "$base/trivial_static"
db=(); trivial=(); static=()
for _ in $(seq "$rounds"); do
  db+=("$(rate "$base/db?page=DBIndex")")
  trivial+=("$(rate "$base/trivial")")
  static+=("$(rate "$base/trivial_static")")
done
python3 - "${db[*]}" "${trivial[*]}" "${static[*]}" <<'PY'
import sys
db, trivial, static = ([float(x) for x in arg.split()] for arg in sys.argv[1:])
mean = lambda xs: sum(xs) / len(xs)
for name, xs in (("db DBIndex", db), ("trivial C CGI", trivial), ("trivial C CGI, static", static)):
    print(f"{name + ':':24}{mean(xs):8.1f} requests/s  (rounds: {', '.join(f'{x:.0f}' for x in xs)})")
print(f"ratio db/trivial:        {mean(db) / mean(trivial):.3f}")
print(f"ratio db/trivial static: {mean(db) / mean(static):.3f}")
PY
