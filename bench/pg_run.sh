#!/usr/bin/env bash
# The PostgreSQL benchmark on a throwaway server: the whole `tavrolin
# convert` command against the server's own best for the job, one set-based
# UPDATE ... FROM in one transaction run by psql (the script that
# build/bench/set_based_sql writes from the catalogue), side by side
# (bench/pg_convert_bench.cpp), on a project that bench/make_project writes
# and the benchmark loads into the server. The server: initdb in a temporary
# folder, a Unix socket in that folder only (no TCP), run as the unprivileged
# "postgres" user when this runs as root, stopped at the end; fsync on.
#
#   bench/pg_run.sh [--rows N] [--types T] [--set ID] [--pairs N] [--cpus LIST] [--stats]
#
# --cpus 0,1  runs the server and both contenders on those processors only
#             (taskset), as on a machine of that many cores.
# --stats     loads pg_stat_statements into the server and adds where its time
#             goes (see pg_convert_bench).
# Defaults: 1,000,000 rows, 2,000 field types, UOM set 2, 7 pairs, every
# processor. TAVROLIN=path times another build's command; TAVROLIN_ALSO=path
# times a second one beside it, in the same rounds (A2). Projects are kept in
# build/bench-projects (BENCH_DIR); results are printed and appended to
# build/bench-results.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

rows=1000000
types=2000
set=2
pairs=7
cpus=
stats=0
while [ $# -gt 0 ]; do
  case "$1" in
    --rows) rows=$2; shift ;;
    --types) types=$2; shift ;;
    --set) set=$2; shift ;;
    --pairs) pairs=$2; shift ;;
    --cpus) cpus=$2; shift ;;
    --stats) stats=1 ;;
    *) echo "usage: bench/pg_run.sh [--rows N] [--types T] [--set ID] [--pairs N] [--cpus LIST] [--stats]" >&2; exit 2 ;;
  esac
  shift
done

build=${BUILD_DIR:-build}
if [ ! -x "$build/bench/pg_convert_bench" ] || [ ! -x "$build/bench/set_based_sql" ] || [ ! -x "$build/tavrolin" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j 6
fi
projects=${BENCH_DIR:-$build/bench-projects}
mkdir -p "$projects"
project="$projects/pg-$rows-$types.db"
if [ ! -f "$project" ]; then
  "$build/bench/make_project" "$project.tmp" --rows "$rows" --types "$types" --no-indexes >/dev/null
  mv "$project.tmp" "$project"
fi

form=
[ "$rows" -ge $((types * 100)) ] && form=--per-field-type
script="$projects/set-based-pg-$set${form:+-field}.sql"
"$build/bench/set_based_sql" postgres "$set" $form >"$script"

pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")
# Settings of a server whose data matter (fsync on, synchronous commits, full
# page writes), as bench/pg_cluster.sh starts it. Autovacuum is off: every
# timed run starts on a table vacuumed and analysed just before, and no
# worker of its own runs meanwhile.
pg_settings="-c autovacuum=off"
[ "$stats" = 1 ] && pg_settings="$pg_settings -c shared_preload_libraries=pg_stat_statements -c pg_stat_statements.track_planning=on"
pg_start_prefix=("${pin[@]}")
. bench/pg_cluster.sh
pg_psql postgres -c "CREATE DATABASE bench"
bin=$pg_bin
dir=$pg_dir
results=$build/bench-results.txt
{
  echo "== $(date -u '+%Y-%m-%d %H:%M UTC')  $(git rev-parse --short HEAD 2>/dev/null || echo '?')  \
$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores, \
$(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), load $(cut -d' ' -f1-3 /proc/loadavg), \
$("$bin/postgres" --version)${cpus:+, server and commands on processors $cpus}"
  ${PG_BENCH_WRAP:-} "${pin[@]}" "$build/bench/pg_convert_bench" "postgresql:///bench?host=$dir&user=tavrolin" \
    --project "$project" --tavrolin "$(realpath "${TAVROLIN:-$build/tavrolin}")" --psql "$bin/psql" \
    --server-pid "$(head -1 "$dir/data/postmaster.pid")" --set "$set" --pairs "$pairs" --script "$(realpath "$script")" \
    ${TAVROLIN_ALSO:+--also "$(realpath "$TAVROLIN_ALSO")"} \
    $([ "$stats" = 1 ] && echo --stats)
} 2>&1 | tee -a "$results"
