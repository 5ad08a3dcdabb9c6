#!/usr/bin/env bash
# Two libraries that reach into each other, written from both sides (bench/related_load.py): 20
# clients of their own users alternate adds to A and B, with each library related to the other
# (a lookup each way), the same load with a record copy B to A that nobody runs, and the same load
# without either; in both serving modes, lighttpd and `db` pinned to two cores and the clients to two
# others. Prints the adds per second, the slowest request and the busy answers of each round, and
# the rate with the relations against that without (goal: at least half, no request over 10 s) and
# with the idle copy against that without (goal: at least 0.9).
#   bench/related_load.sh BUILD_DIR [SECONDS]
# BUILD_DIR is an optimised build (build/release of `make run`, or build/bench): its db.
# Environment: MODES (default "warm cgi"), CASES (default "related copy-idle plain"), CLIENTS (default 20), server_cpus / client_cpus
# (default 0,1 and 2,3).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-30}
clients=${CLIENTS:-20}
server_cpus=${server_cpus:-0,1}
client_cpus=${client_cpus:-2,3}
[ -x "$build/app/db" ] || { echo "missing $build/app/db: build db in $build" >&2; exit 2; }
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
for mode in ${MODES:-warm cgi}; do
  for case in ${CASES:-related copy-idle plain}; do
    work=$(mktemp -d /var/tmp/webdb-related-load-XXXXXX)
    server=""
    trap '[ -n "$server" ] && { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }; rm -rf "$work" "$summary"' EXIT
    . "$here/bench/cgi_server.sh"
    trivial_cgi
    WEBDB_MODE=$mode start_server "$work/trivial"
    echo "== $mode, $clients clients, $case"
    out=$(${client_cpus:+taskset -c "$client_cpus"} python3 "$here/bench/related_load.py" "$base" "$work/root" \
            "$seconds" "$clients" "$case" 2>&1) || true
    echo "$out" | sed 's/^BENCH-RESULT.*//' | sed '/^$/d'
    rate=$(echo "$out" | sed -n 's/^adds done: [0-9]*, \([0-9.]*\) a second$/\1/p')
    slowest=$(echo "$out" | sed -n 's/^requests: .*slowest \([0-9.]*\) s$/\1/p')
    busy=$(echo "$out" | sed -n 's/^busy answers: \([0-9]*\) of.*/\1/p')
    echo "$mode $case ${rate:-0} ${slowest:-0} ${busy:-0}" >> "$summary"
    echo "$out" | grep '^BENCH-RESULT' | sed "s/related load/related load ($mode)/" || true
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
    rm -rf "$work"
  done
done
python3 - "$here/bench" "$summary" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from results import line
rows = {}
for row in open(sys.argv[2]):
    mode, case, rate, slowest, busy = row.split()
    rows[(mode, case)] = (float(rate), float(slowest), int(busy))
print("adds per second, slowest request, busy answers (mode: with the relations / with the idle copy / without)")
for mode in sorted({k[0] for k in rows}):
    cells = ["%.1f/s, %.2f s, %d busy" % rows[(mode, c)] if (mode, c) in rows else "-"
             for c in ("related", "copy-idle", "plain")]
    print("  %-4s %s" % (mode, " / ".join(cells)))
    for case, what, goal in (("related", "with the relations", ">=0.5"), ("copy-idle", "with an idle record copy", ">=0.9")):
        if (mode, case) in rows and rows.get((mode, "plain"), (0,))[0]:
            print(line("related load (%s): %s against without" % (mode, what), rows[(mode, case)][0],
                       rows[(mode, "plain")][0], "req/s", goal))
PY
