#!/usr/bin/env bash
# Eight projects on one server: `tavrolin convert P1 ... P8 --jobs 8` against
# eight set-based UPDATEs run at once (the script build/bench/set_based_sql
# writes, one psql a project), each side on fresh copies of the same
# project, made from a template database before each run and not timed; the
# two sides in turn, the ratio taken run by run. bench/pg_run.sh checks that
# the script writes what the command writes.
#
#   bench/pg_many.sh [--rows N] [--runs N]
# Defaults: 100,000 rows, 2,000 field types, UOM set 2, 7 runs.
set -euo pipefail
cd "$(dirname "$0")/.."

rows=100000 runs=7 set=2 types=2000 projects=8
while [ $# -gt 0 ]; do
  case $1 in
    --rows) rows=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bench/pg_many.sh [--rows N] [--runs N]" >&2; exit 2 ;;
  esac
done
build=${BUILD_DIR:-build}
dir=${BENCH_DIR:-$build/bench-projects}
mkdir -p "$dir"
project=$dir/pg-many-$rows.db
[ -e "$project" ] || "$build/bench/make_project" "$project" --rows "$rows" --types "$types" >/dev/null
form=
[ "$rows" -ge $((types * 100)) ] && form=--per-field-type
script=$dir/set-based-pg-many-$set.sql
"$build/bench/set_based_sql" postgres "$set" $form >"$script"

pg_settings="-c autovacuum=off"
. bench/pg_cluster.sh
uri() { echo "postgresql:///$1?host=$pg_dir&user=tavrolin"; }
pg_psql postgres -c "CREATE DATABASE template_project" >/dev/null
"$build/tavrolin" copy "$project" "$(uri template_project)" --quiet
pg_psql template_project -c "VACUUM ANALYZE" >/dev/null
fresh() {
  for i in $(seq "$projects"); do
    pg_psql postgres -c "SET client_min_messages = warning" -c "DROP DATABASE IF EXISTS p$i" \
      -c "CREATE DATABASE p$i TEMPLATE template_project" >/dev/null
  done
  pg_psql postgres -c "CHECKPOINT" >/dev/null
}
uris=()
for i in $(seq "$projects"); do uris+=("$(uri "p$i")"); done
now() { date +%s.%N; }
command_side() { "$build/tavrolin" convert "${uris[@]}" --set "$set" --jobs "$projects" --quiet; }
update_side() {
  for u in "${uris[@]}"; do "${as_server[@]}" "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -f "$script" -d "$u" >/dev/null & done
  wait
}
ratios=()
for r in $(seq "$runs"); do
  # The order swaps every run.
  for side in $([ $((r % 2)) -eq 1 ] && echo "command update" || echo "update command"); do
    fresh
    start=$(now)
    "${side}_side"
    elapsed=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.6f", b - a }')
    [ "$side" = command ] && a=$elapsed || b=$elapsed
  done
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')
  ratios+=("$ratio")
  printf 'run %d  command %.3f s  updates %.3f s  ratio %.2f\n' "$r" "$a" "$b" "$ratio"
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{v[NR]=$1} END {printf "%d projects of %d rows, --jobs %d / %d set-based UPDATEs at once: median %.2f (%.2f..%.2f)\n", '"$projects"', '"$rows"', '"$projects"', '"$projects"', v[int((NR+1)/2)], v[1], v[NR]}'
