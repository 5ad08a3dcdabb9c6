#!/usr/bin/env bash
# Runs every benchmark program of a benchmark build, one after the other, then every
# bench/*.sh script with the build folder.
set -euo pipefail
dir=${1:?build folder}
shopt -s nullglob
for b in "$dir"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
here=$(cd "$(dirname "$0")/.." && pwd)
for s in "$here"/bench/*.sh; do
  [ -x "$s" ] || continue
  echo "== $(basename "$s")"
  "$s" "$dir"
done
