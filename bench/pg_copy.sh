#!/usr/bin/env bash
# `tavrolin copy` of a SQLite project into PostgreSQL against the pipeline an
# administrator would write for the same job, side by side, on a throwaway
# server (bench/pg_cluster.sh): in one `psql -1` session, the project's
# schema, then each table by `\copy ... FROM PROGRAM 'sqlite3 -csv ...' CSV`.
# Before each timed run the database it writes is made afresh (not timed).
#
#   bench/pg_copy.sh [--rows N] [--types T] [--runs N]   (default 1,000,000 rows, 2,000 field types, 7 pairs)
#
# TAVROLIN_ALSO=path times another build's command beside ours, in both
# directions: into the server, and from the server into a new file. Run under
# taskset (taskset -c 0,1 bench/pg_copy.sh), the server and the commands share
# those processors. Before anything is timed, each copy into the server is
# carried back into a file and compared with the project row by row (reals
# exactly): the pipeline's doubles that came back otherwise are counted.
# Results are printed and appended to build/bench-results.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
rows=1000000
types=2000
runs=7
while [ $# -gt 0 ]; do
  case "$1" in
    --rows) rows=$2; shift ;;
    --types) types=$2; shift ;;
    --runs) runs=$2; shift ;;
    *) echo "usage: bench/pg_copy.sh [--rows N] [--types T] [--runs N]" >&2; exit 2 ;;
  esac
  shift
done
build=${BUILD_DIR:-build}
results=$build/bench-results.txt
tavrolin=$(realpath "$build/tavrolin")
also=${TAVROLIN_ALSO:+$(realpath "$TAVROLIN_ALSO")}
compare=$(realpath "$build/bench/compare_commands")
dir=${BENCH_DIR:-$build/bench-projects}
mkdir -p "$dir"
master=$dir/p-$rows-$types-noidx.db
if [ ! -f "$master" ]; then
  "$build/bench/make_project" "$master.tmp" --rows "$rows" --types "$types" --no-indexes >/dev/null
  mv "$master.tmp" "$master"
fi

. bench/pg_cluster.sh
say() { echo "$*" | tee -a "$results"; }
uri() { echo "postgresql:///$1?host=$pg_dir&user=tavrolin"; }
# The project where the server's user may read it too (the pipeline's
# sqlite3 runs as that user).
project=$pg_dir/project.db
cp "$master" "$project"
[ ${#as_server[@]} -gt 0 ] && chown postgres: "$project"
schema=$(realpath schema/project.postgres.sql)
fresh="$(printf '%q ' "${as_server[@]}")$pg_bin/psql -X -q -h $pg_dir -U tavrolin -d postgres \
-c 'SET client_min_messages = warning' -c 'DROP DATABASE IF EXISTS c{}' -c 'CREATE DATABASE c{}' -c CHECKPOINT"

# The pipeline, its columns named as the copy writes them.
pipeline=("${as_server[@]}" "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -1 -h "$pg_dir" -U tavrolin -f "$schema")
for table_columns in "TblFieldData:FieldID, GroupID, SubGroupIndex, FieldTypeID, DoubleValue, LongValue, UOM, StringValue, OpFieldID" \
            "TblFieldLibrary:FieldTypeID, FieldName, UOMBasis, FieldType" "TblUOMSetDetail:UOMSetID, UOMType, Unit"; do
  table=${table_columns%%:*}
  columns=${table_columns#*:}
  pipeline+=(-c "\\copy \"$table\" (\"${columns//, /\", \"}\") FROM PROGRAM 'sqlite3 -csv $project \"SELECT $columns FROM $table ORDER BY rowid\"' CSV")
done

# Every row of a copy carried back, against the project's: the rows that
# differ in any value (reals compared exactly).
differing() {
  local back=$pg_dir/back-check.db
  rm -f "$back"
  "$tavrolin" copy "$(uri "$1")" "$back" --quiet
  sqlite3 "$back" "ATTACH '$project' AS p;
    SELECT count(*) FROM (SELECT FieldID, GroupID, SubGroupIndex, FieldTypeID, DoubleValue, LongValue, UOM, StringValue,
      OpFieldID FROM p.TblFieldData EXCEPT SELECT FieldID, GroupID, SubGroupIndex, FieldTypeID, DoubleValue, LongValue, UOM,
      StringValue, OpFieldID FROM main.TblFieldData)"
  rm -f "$back"
}
sh -c "${fresh//\{\}/A}" >/dev/null
"$tavrolin" copy "$project" "$(uri ca)" --quiet
sh -c "${fresh//\{\}/B}" >/dev/null
"${pipeline[@]}" -d cb
ours=$(differing ca)
theirs=$(differing cb)
say "== $(date -u '+%Y-%m-%d %H:%M UTC')  $(git rev-parse --short HEAD 2>/dev/null || echo '?')  \
$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), \
$("$pg_bin/postgres" --version)"
say "-- rows of TblFieldData that differ from the project's once carried back: tavrolin copy $ours, the pipeline $theirs"
if [ "$ours" != 0 ]; then
  say "MISMATCH: tavrolin copy does not give the project's rows back"
  exit 1
fi

cpus=$(awk '/Cpus_allowed_list/ {print $2}' /proc/self/status)
label() { printf '%-14s rows %7s types %6s  cpus %s' "$1" "$rows" "$types" "$cpus"; }
say "-- into the server: A = tavrolin copy FILE URI --quiet, B = psql -1 (schema, \\copy FROM PROGRAM sqlite3 -csv) (median of $runs pairs)"
"$compare" --runs "$runs" --label "$(label 'copy in')" --prepare "$fresh" - -- \
  "$tavrolin" copy "$project" "$(uri 'c{}')" --quiet --vs "${pipeline[@]}" -d 'c{}' | tee -a "$results"
if [ -n "$also" ]; then
  say "-- into the server: A = tavrolin copy, B = $also copy (median of $runs pairs)"
  "$compare" --runs "$runs" --label "$(label 'copy in/also')" --prepare "$fresh" - -- \
    "$tavrolin" copy "$project" "$(uri 'c{}')" --quiet --vs "$also" copy "$project" "$(uri 'c{}')" --quiet |
    tee -a "$results"
  # From the server into a new file, the database that the warm-up wrote.
  say "-- from the server: A = tavrolin copy URI FILE, B = $also copy (median of $runs pairs)"
  "$compare" --runs "$runs" --label "$(label 'copy out/also')" --prepare "rm -f $pg_dir/out-{}.db" - -- \
    "$tavrolin" copy "$(uri ca)" "$pg_dir/out-{}.db" --quiet --vs "$also" copy "$(uri ca)" "$pg_dir/out-{}.db" --quiet |
    tee -a "$results"
fi
