#!/usr/bin/env bash
# The view of a project on PostgreSQL (plain SQL over the installed
# catalogue) against the same SELECT with the same joins and no conversion,
# 1,000,000 rows, side by side on all processors and pinned to two. Each side
# is one psql running EXPLAIN (ANALYZE) of its SELECT: the server computes
# every column of every row and sends none, so the client costs nothing.
#
#   bench/sql_pg_bench.sh [--rows N] [--runs N] [--pin CPUS]
# --pin runs the server (where the work is done) and psql on those CPUs.
# Needs the default build (build/), whose bench/compare_commands times the
# pair.
set -euo pipefail
cd "$(dirname "$0")/.."

rows=1000000 runs=7 pin=""
while [ $# -gt 0 ]; do
  case $1 in
    --rows) rows=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --pin) pin=$2; shift 2 ;;
    *) echo "usage: bench/sql_pg_bench.sh [--rows N] [--runs N] [--pin CPUS]" >&2; exit 2 ;;
  esac
done
build=${BUILD_DIR:-build}
dir=${BENCH_DIR:-$build/bench-projects}
mkdir -p "$dir"
project=$dir/sql-pg-$rows.db
[ -e "$project" ] || "$build/bench/make_project" "$project" --rows "$rows" --types 2000

pg_start_prefix=()
[ -z "$pin" ] || pg_start_prefix=(taskset -c "$pin")
. bench/pg_cluster.sh
pg_psql postgres -c "CREATE DATABASE plant" >/dev/null
uri="postgresql:///plant?host=$pg_dir&user=tavrolin"
"$build/tavrolin" copy "$project" "$uri" --quiet
"$build/tavrolin" sql install "$uri" --schema units 2>/dev/null
"$build/tavrolin" sql view "$uri" --set 1 --schema units --create --name v 2>/dev/null
pg_psql plant -c 'VACUUM ANALYZE' >/dev/null
joins='SELECT d."FieldID", d."GroupID", d."SubGroupIndex", d."FieldTypeID", d."DoubleValue", d."LongValue",
  coalesce(s."Unit", d."UOM"), d."StringValue", d."OpFieldID"
FROM "TblFieldData" AS d
LEFT JOIN (SELECT DISTINCT ON ("FieldTypeID") "FieldTypeID", "UOMBasis" FROM "TblFieldLibrary"
           ORDER BY "FieldTypeID", ctid) AS l ON l."FieldTypeID" = coalesce(d."FieldTypeID", 0)
LEFT JOIN (SELECT DISTINCT ON ("UOMType") "UOMType", "Unit" FROM "TblUOMSetDetail" WHERE "UOMSetID" = 1
           ORDER BY "UOMType", ctid) AS s ON s."UOMType" = l."UOMBasis"'
psql_run=("${as_server[@]}" "$pg_bin/psql" -X -q -h "$pg_dir" -U tavrolin -d plant -c)
where="all processors"
[ -z "$pin" ] || where="pinned to $pin"
on=()
[ -z "$pin" ] || on=(taskset -c "$pin")
# The SELECTs change nothing: no copy of the project ("-").
"$build/bench/compare_commands" --runs "$runs" --label "$where: view / joins ($rows rows)" - -- \
  "${on[@]}" "${psql_run[@]}" 'EXPLAIN (ANALYZE, TIMING OFF) SELECT * FROM v' \
  --vs "${on[@]}" "${psql_run[@]}" "EXPLAIN (ANALYZE, TIMING OFF) $joins"
