#!/usr/bin/env bash
# The whole `tavrolin convert` process on PostgreSQL against the server's own
# best for the same job, side by side, on a throwaway server
# (bench/pg_cluster.sh): one set-based UPDATE ... FROM in a psql script
# (`build/bench/set_based_convert --postgres 1`: hash joins over one
# sequential scan, JIT off, one transaction) on ANALYZEd tables.
#
#   bench/pg_whole.sh [ROWS] [TYPES] [--runs N]    (default 1,000,000 rows, 2,000 field types)
#
# The project is the SQLite benchmark project of that shape
# (build/bench/make_project) copied into a database "master"; before each
# timed run a database "wa" or "wb" is made afresh from it (not timed). Both
# programs convert one copy first, and their TblFieldData must come out
# identical. Run under taskset (taskset -c 0,1 bench/pg_whole.sh), the
# server and both programs share those processors; the label says which.
# Results are printed and appended to build/bench-results.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
rows=1000000
types=2000
runs=5
positional=0
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift ;;
    *) if [ $positional -eq 0 ]; then rows=$1; else types=$1; fi; positional=$((positional + 1)) ;;
  esac
  shift
done
build=${BUILD_DIR:-build}
results=$build/bench-results.txt
tavrolin=$(realpath "$build/tavrolin")
compare=$(realpath "$build/bench/compare_commands")
dir=${BENCH_DIR:-$build/bench-projects}
mkdir -p "$dir"
project=$dir/p-$rows-$types-noidx.db
if [ ! -f "$project" ]; then
  "$build/bench/make_project" "$project.tmp" --rows "$rows" --types "$types" --no-indexes >/dev/null
  mv "$project.tmp" "$project"
fi

. bench/pg_cluster.sh
say() { echo "$*" | tee -a "$results"; }
uri() { echo "postgresql:///$1?host=$pg_dir&user=tavrolin"; }

# The project's rows into "master", as text with \N for NULL.
pg_psql postgres -c "CREATE DATABASE master"
pg_psql master -f schema/project.postgres.sql
for table in TblFieldData TblFieldLibrary TblUOMSetDetail; do
  sqlite3 -separator $'\t' -nullvalue '\N' "$project" "SELECT * FROM \"$table\" ORDER BY rowid" |
    pg_psql master -c "\\copy \"$table\" FROM STDIN"
done
pg_psql master -c "VACUUM (FREEZE, ANALYZE)"
script=$pg_dir/set-based.sql
"$build/bench/set_based_convert" --postgres 1 >"$script"
chmod a+r "$script"
fresh="$(printf '%q ' "${as_server[@]}")$pg_bin/psql -X -q -h $pg_dir -U tavrolin -d postgres \
-c 'SET client_min_messages = warning' -c 'DROP DATABASE IF EXISTS w{}' -c 'CREATE DATABASE w{} TEMPLATE master STRATEGY FILE_COPY' -c CHECKPOINT"

# Both programs on a copy each; their stored values must agree.
sh -c "${fresh//\{\}/a}" >/dev/null
sh -c "${fresh//\{\}/b}" >/dev/null
"$tavrolin" convert "$(uri wa)" --set 1 --quiet
"${as_server[@]}" "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -f "$script" "$(uri wb)"
dump() { pg_psql "$1" -At -c 'SELECT * FROM "TblFieldData" ORDER BY 1, 2, 3, 4, 5, 6, 7, 8, 9'; }
if ! cmp -s <(dump wa) <(dump wb); then
  say "MISMATCH: tavrolin convert and the set-based UPDATE disagree on $rows rows, $types types"
  exit 1
fi

say "== $(date -u '+%Y-%m-%d %H:%M UTC')  $(git rev-parse --short HEAD 2>/dev/null || echo '?')  \
$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), \
$("$pg_bin/postgres" --version)"
# The plan the server chose for the UPDATE (not run).
plan=$(sed -e 's/^WITH/EXPLAIN (COSTS OFF) WITH/' -e '/^COMMIT/d' "$script" |
  pg_psql master -At)
say "-- the set-based UPDATE's plan: $(echo "$plan" | grep -oE '(Hash Join|Merge Join|Nested Loop|Seq Scan on [A-Za-z"]+|Sort|JIT)' | sort | uniq -c |
  awk '{c=$1; $1=""; printf "%s%s x%s", (NR>1?", ":""), substr($0,2), c}')"
[ -n "${PG_PLAN:-}" ] && echo "$plan"
say "-- PostgreSQL: A = tavrolin convert URI --set 1 --quiet, B = psql -f set-based.sql (median of $runs pairs)"
cpus=$(awk '/Cpus_allowed_list/ {print $2}' /proc/self/status)
label=$(printf 'pg      rows %7s types %6s  cpus %s' "$rows" "$types" "$cpus")
"$compare" --runs "$runs" --label "$label" --prepare "$fresh" - -- \
  "$tavrolin" convert "$(uri 'w{}')" --set 1 --quiet \
  --vs "${as_server[@]}" "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -f "$script" "$(uri 'w{}')" | tee -a "$results"
