# Sourced by the whole-request benchmarks: the trivial C CGI program they compare `db` with, and
# lighttpd serving both from a scratch folder. Expects $here (the source root), $build and $work;
# sets $server (lighttpd's process, which the caller's exit trap stops) and $base (its URL).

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

# start_server "EXTRA CGI PROGRAMS": lighttpd on a free port over the program directory
# $work/root, answering once the trivial program does.
start_server() {
  local port
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  WEBDB_ROOT="$work/root" WEBDB_PORT=$port WEBDB_EXTRA_CGI="$1" \
    "$here/tools/run-server.sh" "$build" > "$work/server.log" 2>&1 &
  server=$!
  base="http://127.0.0.1:$port"
  for _ in $(seq 100); do
    curl -s -o /dev/null "$base/trivial" && break
    sleep 0.1
  done
}
