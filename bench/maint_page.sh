#!/usr/bin/env bash
# The list page of the fixed data set's library (bench/dataset.py, 100,000 records; its list view,
# the first 20 records) without a maintenance file and with one whose window is not in force,
# which every request reads before it is served: whole requests through lighttpd with wrk, one
# connection per guest session, without and with taking turns for ROUNDS rounds of SECONDS,
# beside the trivial C CGI program in the same rounds. Prints the rates and the ratio.
#   bench/maint_page.sh BUILD_DIR [SECONDS] [ROUNDS] [RECORDS]
# BUILD_DIR is an optimised build with the benchmarks (build/bench of `make bench`): its db and
# bench/fill_library. RECORDS takes only the data set's first rows.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-10}
rounds=${3:-2}
records=${4:-100000}
. "$here/bench/cgi_server.sh"
items_server maint-page "$records"
guest_sessions 4
page="$base/db?page=DBView&DID=$library&VID=$view"
maint="$work/root/tva/data/maint"

# with_maint 0|1: no file, or the file as the window page saves it (CR LF lines), its window
# twelve hours from now, so that the page is served as without it.
with_maint() {
  rm -f "$maint"
  if [ "$1" = 1 ]; then
    printf 'Maintenance : File\r\n0123456789abcdef0123456789abcdef\r\nsh=%02dsm=00eh=%02dem=30\r\nback soon\r\n' \
      $(( ($(date +%-H) + 12) % 24 )) $(( ($(date +%-H) + 12) % 24 )) > "$maint"
  fi
  curl -sf -H "Cookie: $session" -o "$work/page.html" "$page"
  grep -q "id=\"record-value-$number-1\"" "$work/page.html" ||
    { echo "the list page shows no record 1 (maint file $1):" >&2; head -c 1500 "$work/page.html" >&2; exit 1; }
}

without="" with="" trivial=""
for _ in $(seq "$rounds"); do
  with_maint 0
  without+=" $(session_rate "$page")"
  with_maint 1
  with+=" $(session_rate "$page")"
  trivial+=" $(session_rate "$base/trivial")"
done
rm -f "$maint"

rates_of_two "list page with a maint file against without" "list page, no maint file" "$without" \
  "list page, maint file" "$with" "$trivial" "ratio with / without"
