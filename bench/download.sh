#!/usr/bin/env bash
# A 50 MB attachment downloaded through lighttpd: `db` sending it with "Command"."Download"
# beside lighttpd serving the same file statically, in the same run; prints both times and
# db's ratio to the static one.
#   bench/download.sh BUILD_DIR [ROUNDS]
# The two take turns for ROUNDS rounds, so that a change in the machine's load during the run
# falls on both alike; each round is the best of three downloads.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
rounds=${2:-5}
work=$(mktemp -d /tmp/webdb-download-XXXXXX)
server=""
trap '[ -n "$server" ] && { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }; rm -rf "$work"' EXIT

mkdir -p "$work/pages"
cp "$here"/ui/page/* "$work/pages/"
printf "'\$r = \$Command.Download \"application/octet-stream\" \"bench\" \"big.bin\"\n" > "$work/pages/BenchDownload.html"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
WEBDB_ROOT="$work/root" WEBDB_PORT=$port WEBDB_PAGES="$work/pages" \
  "$here/tools/run-server.sh" "$build" > "$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/db" && break
  sleep 0.1
done

mkdir -p "$work/root/tva/file/bench"
head -c 52428800 /dev/urandom > "$work/root/tva/file/bench/big.bin"
cp "$work/root/tva/file/bench/big.bin" "$work/root/htdocs/big.bin"
base="http://127.0.0.1:$port"
# Both must send the file's bytes before either is timed.
curl -sf -o "$work/through_db.bin" "$base/db?page=BenchDownload&ct=1"
curl -sf -o "$work/static.bin" "$base/big.bin"
cmp "$work/through_db.bin" "$work/root/tva/file/bench/big.bin"
cmp "$work/static.bin" "$work/root/tva/file/bench/big.bin"

best() {
  local b=""
  for _ in 1 2 3; do
    t=$(curl -sf -o /dev/null -w '%{time_total}' "$1")
    b=$(python3 -c "import sys; a='$b'; print(min(float(a), $t) if a else $t)")
  done
  echo "$b"
}
db=(); static=()
for _ in $(seq "$rounds"); do
  db+=("$(best "$base/db?page=BenchDownload&ct=1")")
  static+=("$(best "$base/big.bin")")
done
python3 - "${db[*]}" "${static[*]}" <<'PY'
import sys
db, static = ([float(x) for x in arg.split()] for arg in sys.argv[1:])
mean = lambda xs: sum(xs) / len(xs)
for name, xs in (("db Download", db), ("lighttpd static", static)):
    print(f"{name + ':':20}{mean(xs) * 1000:9.1f} ms for 50 MB  (rounds: {', '.join(f'{x * 1000:.0f}' for x in xs)})")
print(f"ratio db/static:    {mean(db) / mean(static):.3f}")
PY
