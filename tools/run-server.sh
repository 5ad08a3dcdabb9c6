#!/usr/bin/env bash
# Lays out a program directory for `db` and runs lighttpd in the foreground with it.
#   tools/run-server.sh BUILD_DIR
# Environment: WEBDB_ROOT (program directory, default var/ of the source tree), WEBDB_PORT
# (default 8080), WEBDB_PAGES (template folder, default ui/page), WEBDB_EXTRA_CGI (extra CGI
# programs, separated by spaces, each served as /NAME, for benchmarks), WEBDB_MODE ("warm", the
# default: one long-lived `db` parent on an SCGI socket forks a child per request; "cgi": `db`
# started anew for each request), WEBDB_PROGRAM (the executable laid out as `db`, default
# BUILD_DIR/app/db; tests give a test build of it), and ASAN_OPTIONS, UBSAN_OPTIONS and
# LSAN_OPTIONS for a sanitized build of it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
root=${WEBDB_ROOT:-$here/var}
port=${WEBDB_PORT:-8080}
program=db

mkdir -p "$root"
root=$(cd "$root" && pwd)
case "$root/" in
  "$here"/ui/*|"$here"/app/*|"$here"/server/*|"$here"/conf/*|"$here"/tools/*) echo "refusing a program directory inside the sources: $root" >&2; exit 2;;
esac

mkdir -p "$root/tva/data" "$root/tva/file" "$root/tva/session" "$root/tva/tmp" "$root/data/admin" "$root/htdocs"
cp -f "${WEBDB_PROGRAM:-$build/app/$program}" "$root/$program"
# Templates are linked, so that edits in ui/page/ show at the next request.
rm -rf "$root/tva/page"
ln -s "${WEBDB_PAGES:-$here/ui/page}" "$root/tva/page"
if [ -d "$here/ui/static" ]; then
  rm -rf "$root/htdocs/static"
  cp -r "$here/ui/static" "$root/htdocs/static"
fi

mode=${WEBDB_MODE:-warm}
case "$mode" in
  cgi) handler='cgi.assign = ("" => "")' ;;
  warm)
    # The socket's folder is the server user's alone: whoever can connect runs requests as any
    # caller the SCGI headers name.
    rm -rf "$root/run"
    mkdir -m 700 "$root/run"
    # The warden beside `db`: what starts a keeper again when every `db` process is gone.
    # Without it (a build of the target db alone) `db` serves as before, without that rescue.
    if [ -x "$build/app/warden" ]; then
      cp -f "$build/app/warden" "$root/warden"
    else
      rm -f "$root/warden"
      echo "no $build/app/warden: served without the warden" >&2
    fi
    handler="scgi.server = (\"/$program\" => ((\"socket\" => \"$root/run/$program.socket\", \"bin-path\" => \"$root/$program\", \"check-local\" => \"disable\", \"max-procs\" => 1)))"
    ;;
  *) echo "WEBDB_MODE is cgi or warm, not $mode" >&2; exit 2 ;;
esac

extra=""
# A warm parent gets lighttpd's whole environment, a CGI program none of it: the sanitizer options
# that a test build is started with reach `db` alike in both modes.
sanitizer=""
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
  if [ -n "${!name:-}" ]; then sanitizer="$sanitizer\"$name\" => \"${!name}\", "; fi
done
if [ "$mode" = cgi ] && [ -n "$sanitizer" ]; then
  handler="$handler
  setenv.add-environment = ($sanitizer)"
  extra='server.modules += ("mod_setenv")
'
fi
for cgi in ${WEBDB_EXTRA_CGI:-}; do
  name=$(basename "$cgi")
  cp -f "$cgi" "$root/$name"
  extra="$extra\$HTTP[\"url\"] =~ \"^/$name\$\" {
  alias.url = (\"/$name\" => \"$root/$name\")
  cgi.assign = (\"\" => \"\")
}
"
done

conf="$root/lighttpd.conf"
python3 - "$here/conf/lighttpd.conf.in" "$conf" "$root" "$port" "$program" "$extra" "$handler" <<'PY'
import sys
src, dst, root, port, program, extra, handler = sys.argv[1:]
text = open(src).read()
for k, v in (("@HANDLER@", handler), ("@ROOT@", root), ("@PORT@", port), ("@PROGRAM@", program), ("@EXTRA@", extra)):
    text = text.replace(k, v)
open(dst, "w").write(text)
PY

echo "db ($mode) at http://127.0.0.1:$port/$program (program directory $root)"
exec lighttpd -D -f "$conf"
