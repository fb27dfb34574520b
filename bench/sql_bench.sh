#!/usr/bin/env bash
# The SQLite extension against its yardsticks, each pair side by side on all
# processors and pinned to two:
#   SELECT * of the view of a project in set 1 (1,000,000 rows, 2,000 field
#   types) against the same SELECT with the same joins and no conversion;
#   tavrolin_convert over the 1,000,000 rows against the same arithmetic
#   written out in SQL (value * factor + offset).
#
#   bench/sql_bench.sh [--rows N] [--runs N]
# Needs the default build (build/) and the side-by-side timer on PATH.
set -euo pipefail
cd "$(dirname "$0")/.."

rows=1000000 runs=7
while [ $# -gt 0 ]; do
  case $1 in
    --rows) rows=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bench/sql_bench.sh [--rows N] [--runs N]" >&2; exit 2 ;;
  esac
done
build=build
dir=${BENCH_DIR:-$build/bench-projects}
mkdir -p "$dir"
project=$dir/sql-$rows.db
if [ ! -e "$project" ]; then
  "$build/bench/make_project" "$project.tmp" --rows "$rows" --types 2000
  "$build/tavrolin" sql view "$project.tmp" --set 1 --create 2>/dev/null
  mv "$project.tmp" "$project"
fi
bench=$build/bench/sql_view_bench ext=$build/libtavrolin_sqlite.so
for pin in "" "0,1"; do
  where="all processors"
  [ -z "$pin" ] || where="pinned to $pin"
  echo "== $where: view / joins"
  farm-bench -n "$runs" ${pin:+--pin $pin} --timeout 600 --vs "$bench $project joins $ext" -- "$bench" "$project" view "$ext"
  echo "== $where: tavrolin_convert / value * factor + offset"
  farm-bench -n "$runs" ${pin:+--pin $pin} --timeout 600 --vs "$bench $project linear $ext" -- "$bench" "$project" convert "$ext"
done
