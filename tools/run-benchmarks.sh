#!/usr/bin/env bash
# Runs every benchmark program of a benchmark build, one after the other.
set -euo pipefail
dir=${1:?build folder}
shopt -s nullglob
for b in "$dir"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
