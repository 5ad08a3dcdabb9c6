#!/usr/bin/env bash
# Runs every benchmark program of a benchmark build, one after the other, then every
# bench/*.sh script with the build folder; their output goes to the screen and to
# BUILD/bench-results.log, whose result lines end the run as one summary table
# (bench/results.py). A benchmark that fails does not stop the others; the run then fails.
set -uo pipefail
dir=${1:?build folder}
here=$(cd "$(dirname "$0")/.." && pwd)
log="$dir/bench-results.log"
: > "$log"
failed=()
shopt -s nullglob
for b in "$dir"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")" | tee -a "$log"
  "$b" --benchmark_counters_tabular=true 2>&1 | tee -a "$log" || failed+=("$(basename "$b")")
done
for s in "$here"/bench/*.sh; do
  [ -x "$s" ] || continue
  echo "== $(basename "$s")" | tee -a "$log"
  "$s" "$dir" 2>&1 | tee -a "$log" || failed+=("$(basename "$s")")
done
echo
python3 "$here/bench/results.py" "$log"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
