#!/usr/bin/env bash
# Hostile uploads against a fresh program directory: each file posted to its page by running
# `db` as the CGI program lighttpd would start, with a logged-in user's cookie; prints a table of
# the file, the answer (error code or redirect), the wall time and the peak resident memory of
# that one `db` process. The refusals themselves are checked by tests/e2e/csv_encodings_http.py;
# this only measures them.
#   bench/hostile_uploads.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
work=$(mktemp -d /tmp/webdb-hostile-XXXXXX)
server=""
trap '[ -n "$server" ] && { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }; rm -rf "$work"' EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
WEBDB_ROOT="$work/root" WEBDB_PORT=$port WEBDB_MODE=cgi "$here/tools/run-server.sh" "$build" > "$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/db" && break
  sleep 0.1
done
python3 "$here/bench/hostile_uploads.py" "http://127.0.0.1:$port" "$work/root"
