#!/usr/bin/env bash
# Many users writing one library at once through lighttpd (bench/write_load.py): CLIENTS clients,
# each a user of its own, add, edit and comment records and read pages for SECONDS seconds while
# one CSV merge of IMPORT rows goes into the same library; prints the busy answers (102) in
# percent, the write throughput, the 99th percentile of an add's latency and the import's outcome,
# and checks that every answered add and every imported row is in the library afterwards.
#   bench/write_load.sh BUILD_DIR [SECONDS] [CLIENTS] [IMPORT] [merge|new]
# BUILD_DIR is an optimised build (build/release of `make run`, or build/bench): its db. Defaults:
# 300 s, 100 clients, 5,000 rows merged ("new": imported as a new library instead). `db` runs as
# `make run` runs it (warm; WEBDB_MODE=cgi for a process per request).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-300}
clients=${3:-100}
rows=${4:-5000}
kind=${5:-merge}
[ -x "$build/app/db" ] || { echo "missing $build/app/db: build db in $build" >&2; exit 2; }
work=$(mktemp -d /var/tmp/webdb-write-load-XXXXXX)
server=""
trap '[ -n "$server" ] && { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }; rm -rf "$work"' EXIT
. "$here/bench/cgi_server.sh"
trivial_cgi
start_server "$work/trivial"
python3 "$here/bench/write_load.py" "$base" "$work/root" "$seconds" "$clients" "$rows" "$kind"
