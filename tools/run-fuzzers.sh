#!/usr/bin/env bash
# Runs each libFuzzer target for a while on a copy of its seed corpus; new findings stay in
# build/fuzz/corpus/<target>, crashes in build/fuzz/crashes/<target>.
set -euo pipefail
dir=${1:?build folder}
seconds=${2:-300}
only=${FUZZ_TARGET:-}
src=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
status=0
for f in "$dir"/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f"); name=${name#fuzz_}
  [ -n "$only" ] && [ "$only" != "$name" ] && continue
  work="$dir/corpus/$name"; crashes="$dir/crashes/$name"
  mkdir -p "$work" "$crashes"
  [ -d "$src/fuzz/corpus/$name" ] && cp -n "$src/fuzz/corpus/$name"/* "$work"/ 2>/dev/null || true
  dict="$src/fuzz/$name.dict"; dictarg=()
  [ -f "$dict" ] && dictarg=(-dict="$dict")
  echo "== $name for ${seconds}s"
  if ! "$f" "$work" "${dictarg[@]}" -max_total_time="$seconds" -artifact_prefix="$crashes/" \
       -print_final_stats=1 -max_len=65536 -timeout=10 -rss_limit_mb=2048 2>"$dir/$name.log"; then
    echo "!! $name found a fault: see $dir/$name.log and $crashes"; status=1
  else
    tail -n 12 "$dir/$name.log" | grep -E 'stat::number_of_executed_units|Done' || true
  fi
done
exit $status
