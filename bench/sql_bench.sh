#!/usr/bin/env bash
# The SQLite extension against its yardsticks, each pair side by side on all
# processors and pinned to two:
#   SELECT * of the view of a project in set 1 (1,000,000 rows, 2,000 field
#   types) against the same SELECT with the same joins and no conversion;
#   tavrolin_convert over the 1,000,000 rows against the same arithmetic
#   written out in SQL (value * factor + offset).
#
#   bench/sql_bench.sh [--rows N] [--runs N]
# Needs the default build (build/), whose bench/compare_commands times each
# pair.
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
build=${BUILD_DIR:-build}
dir=${BENCH_DIR:-$build/bench-projects}
mkdir -p "$dir"
project=$dir/sql-$rows.db
if [ ! -e "$project" ]; then
  "$build/bench/make_project" "$project.tmp" --rows "$rows" --types 2000
  "$build/tavrolin" sql view "$project.tmp" --set 1 --create 2>/dev/null
  mv "$project.tmp" "$project"
fi
bench=$build/bench/sql_view_bench ext=$build/libtavrolin_sqlite.so
compare=$build/bench/compare_commands
for pin in "" "0,1"; do
  where="all processors" on=()
  [ -z "$pin" ] || { where="pinned to $pin"; on=(taskset -c "$pin"); }
  # The SELECTs change nothing: no copy of the project ("-").
  "$compare" --runs "$runs" --label "$where: view / joins" - -- \
    "${on[@]}" "$bench" "$project" view "$ext" --vs "${on[@]}" "$bench" "$project" joins "$ext"
  "$compare" --runs "$runs" --label "$where: tavrolin_convert / value * factor + offset" - -- \
    "${on[@]}" "$bench" "$project" convert "$ext" --vs "${on[@]}" "$bench" "$project" linear "$ext"
done
