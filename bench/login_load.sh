#!/usr/bin/env bash
# Logins that meet writes (bench/login_load.py): clients of 20 users log in before the adds
# begin, or as they start while the others add; each then adds records to one library through
# its form. For 1, 20, 60 and 100 clients, both ways, in both serving modes, lighttpd and `db`
# pinned to two cores and the clients to two others; prints the adds per second, the slowest
# request, the busy answers and the clients left logged out of each round, and the rate of 60
# and 100 clients against that of 20 (goal: at least half).
#   bench/login_load.sh BUILD_DIR [SECONDS]
# BUILD_DIR is an optimised build (build/release of `make run`, or build/bench): its db.
# Environment: MODES (default "warm cgi"), CLIENTS (default "1 20 60 100"), WHEN (default
# "before during"), server_cpus / client_cpus (default 0,1 and 2,3).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-20}
server_cpus=${server_cpus:-0,1}
client_cpus=${client_cpus:-2,3}
[ -x "$build/app/db" ] || { echo "missing $build/app/db: build db in $build" >&2; exit 2; }
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
for mode in ${MODES:-warm cgi}; do
  for when in ${WHEN:-before during}; do
    for clients in ${CLIENTS:-1 20 60 100}; do
      work=$(mktemp -d /var/tmp/webdb-login-load-XXXXXX)
      server=""
      trap '[ -n "$server" ] && { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }; rm -rf "$work" "$summary"' EXIT
      . "$here/bench/cgi_server.sh"
      trivial_cgi
      WEBDB_MODE=$mode start_server "$work/trivial"
      echo "== $mode, $clients clients, logins $when"
      out=$(${client_cpus:+taskset -c "$client_cpus"} python3 "$here/bench/login_load.py" "$base" "$work/root" \
              "$seconds" "$clients" 20 "$when" 2>&1) || true
      echo "$out" | sed 's/^BENCH-RESULT.*//' | sed '/^$/d'
      rate=$(echo "$out" | sed -n 's/^adds done: [0-9]*, \([0-9.]*\) a second$/\1/p')
      echo "$mode $when $clients ${rate:-0}" >> "$summary"
      echo "$out" | grep '^BENCH-RESULT' | sed "s/login load/login load ($mode)/" || true
      kill "$server" 2>/dev/null || true
      wait "$server" 2>/dev/null || true
      server=""
      rm -rf "$work"
    done
  done
done
python3 - "$here/bench" "$summary" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from results import line
rates = {}
for row in open(sys.argv[2]):
    mode, when, clients, rate = row.split()
    rates[(mode, when, int(clients))] = float(rate)
print("adds per second (mode, logins: 1 / 20 / 60 / 100 clients)")
for mode in sorted({k[0] for k in rates}):
    for when in ("before", "during"):
        row = [rates.get((mode, when, n)) for n in (1, 20, 60, 100)]
        print("  %-4s %-6s %s" % (mode, when, " / ".join("-" if r is None else "%.1f" % r for r in row)))
        base = rates.get((mode, when, 20))
        for n in (60, 100):
            if base and (mode, when, n) in rates:
                print(line("login load (%s) %s: %d clients against 20" % (mode, when, n), rates[(mode, when, n)], base,
                           "req/s", ">=0.5"))
PY
