#!/usr/bin/env bash
# Whole requests per second: `db` serving "DBIndex" through lighttpd, beside a trivial C CGI
# program through the same lighttpd in the same run; prints both rates and their ratio.
#   bench/serve.sh BUILD_DIR [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-10}
work=$(mktemp -d /tmp/webdb-serve-XXXXXX)
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

cat > "$work/trivial.c" <<'C'
#include <stdio.h>
int main(void) {
    fputs("Content-Type: text/html\r\n\r\n<html><body>hello</body></html>\r\n", stdout);
    return 0;
}
C
cc -O2 -o "$work/trivial" "$work/trivial.c"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
WEBDB_ROOT="$work/root" WEBDB_PORT=$port WEBDB_EXTRA_CGI="$work/trivial" \
  "$here/tools/run-server.sh" "$build" > "$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/trivial" && break
  sleep 0.1
done

rate() {
  wrk -t2 -c8 -d"${seconds}s" "$1" | awk '/^Requests\/sec:/ {print $2}'
}
curl -sf -o /dev/null "http://127.0.0.1:$port/db?page=DBIndex"
db=$(rate "http://127.0.0.1:$port/db?page=DBIndex")
trivial=$(rate "http://127.0.0.1:$port/trivial")
echo "db DBIndex:      $db requests/s"
echo "trivial C CGI:   $trivial requests/s"
python3 -c "print(f'ratio db/trivial: {float($db)/float($trivial):.3f}')"
