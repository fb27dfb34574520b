#!/usr/bin/env bash
# The benchmarks, side by side in one run: the whole `tavrolin convert`
# process against the plain program (bench/plain_convert.cpp) and against
# SQLite's own set-based UPDATE (one UPDATE ... FROM in the sqlite3 shell, the
# script that bench/set_based_sql.cpp writes from the catalogue) on generated
# projects of several sizes and shapes, with and without indexes; the same on
# PostgreSQL; conversion by name against the ideal hash (and UDUNITS-2 when it
# is installed); and `tavrolin convert` against a row-by-row pint script.
#
#   bench/run.sh [whole|flat|pg|names|pint|all] [--runs N] [--full]
#
# whole  (the default part) the command against the plain program and against
#        the set-based UPDATE: rows 10,000, 100,000 and 1,000,000 at 2,000
#        field types; 10, 2,000 and 100,000 field types at 100,000 rows; each
#        with and without indexes, each on all processors and pinned to two
#        (taskset -c 0,1). --full takes every combination of rows and field
#        types instead. Each line gives the ratio of wall and of CPU seconds,
#        the median of the pairs with its range, and both peak sizes.
# pg     bench/pg_run.sh: the command on PostgreSQL against the server's own
#        set-based UPDATE, 1,000,000 rows, on all processors and with the
#        server and both contenders pinned to two.
# flat   time per row at 100,000 field types against 10, side by side, for
#        the command and for the plain program, with and without indexes.
# names  the name-lookup benchmark (Google Benchmark).
# pint   the pint script against the command, and against the plain program,
#        on a 100,000-row project (needs python3-pint: scripts/bench-setup.sh
#        installs it).
# all    all four.
#
# Before a shape is timed, the three convert one copy each and their
# TblFieldData must come out identical, every value of every column with its
# type (quote(), which writes a double back exactly), so the yardsticks do
# the same job: no ratio is given where they differ. The set-based UPDATE
# takes the form that is faster for the shape: with one table of each field
# type's targets where rows are at least 100 times the field types, with
# separate tables of field types and of UOM types' targets otherwise (see
# bench/set_based_sql.cpp). It follows the run's rules that the projects
# here call on; the one it does not follow the projects never hold: a stored
# unit that the catalogue lacks.
# Projects are kept in build/bench-projects (BENCH_DIR) and reused; results
# are printed and appended to build/bench-results.txt. Timing is done by
# bench/compare_commands.cpp: A and B in turn, each on a fresh copy of the
# project, copies untimed, the ratio taken pair by pair.
set -euo pipefail
cd "$(dirname "$0")/.."

part=whole
runs=5
full=0
while [ $# -gt 0 ]; do
  case "$1" in
    whole|flat|pg|names|pint|all) part=$1 ;;
    --runs) runs=$2; shift ;;
    --full) full=1 ;;
    *) echo "usage: bench/run.sh [whole|flat|pg|names|pint|all] [--runs N] [--full]" >&2; exit 2 ;;
  esac
  shift
done

build=${BUILD_DIR:-build}
# Debian's own interpreter, which sees python3-pint (a python3 earlier on
# PATH may not).
python=${PYTHON:-/usr/bin/python3}
dir=${BENCH_DIR:-$build/bench-projects}
results=$build/bench-results.txt
if [ ! -x "$build/bench/plain_convert" ] || [ ! -x "$build/bench/set_based_sql" ] || [ ! -x "$build/tavrolin" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$(nproc)"
fi
mkdir -p "$dir"
# TAVROLIN names another build's command to time in place of this one (an
# installed tree, an older commit's build).
tavrolin=$(realpath "${TAVROLIN:-$build/tavrolin}")
plain=$(realpath "$build/bench/plain_convert")
sqlite=$(command -v sqlite3)
compare=$(realpath "$build/bench/compare_commands")

# The processors the pinned comparisons run on (BENCH_CPUS, 0,1 unless set);
# the flat part runs pinned when BENCH_CPUS is set.
cpus=${BENCH_CPUS:-0,1}
pin=()
[ -n "${BENCH_CPUS:-}" ] && pin=(taskset -c "$BENCH_CPUS")

say() { echo "$*" | tee -a "$results"; }

machine() {
  say "== $(date -u '+%Y-%m-%d %H:%M UTC')  $(git rev-parse --short HEAD 2>/dev/null || echo '?')  \
$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores, \
$(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), load $(cut -d' ' -f1-3 /proc/loadavg), \
SQLite $(sqlite3 --version | cut -d' ' -f1)"
}

# project ROWS TYPES idx|noidx: the path of that project, made if missing.
project() {
  local f="$dir/p-$1-$2-$3.db"
  if [ ! -f "$f" ]; then
    local flag=--indexes
    [ "$3" = noidx ] && flag=--no-indexes
    "$build/bench/make_project" "$f.tmp" --rows "$1" --types "$2" $flag >/dev/null
    mv "$f.tmp" "$f"
  fi
  echo "$f"
}

# The set-based UPDATE's script for a project of ROWS rows and TYPES field
# types: its path, written afresh.
set_based() {
  local form= name=set-based-sqlite-1.sql
  if [ "$1" -ge $(($2 * 100)) ]; then form=--per-field-type; name=set-based-sqlite-1-field.sql; fi
  "$build/bench/set_based_sql" sqlite 1 $form >"$dir/$name"
  realpath "$dir/$name"
}

# Every stored value of a project, each column with its type, in rowid order.
dump() {
  local columns
  columns=$(sqlite3 "$1" "SELECT group_concat('quote(\"' || name || '\")', ', ') FROM pragma_table_info('TblFieldData')")
  sqlite3 "$1" "SELECT rowid, $columns FROM TblFieldData ORDER BY rowid"
}

# The three programs on a copy each; their stored values must agree.
same_result() {
  local f=$1 script=$2 a="$1.check-a.db" b="$1.check-b.db" c="$1.check-c.db"
  cp "$f" "$a"; cp "$f" "$b"; cp "$f" "$c"
  "$tavrolin" convert "$a" --set 1 --quiet >/dev/null 2>&1
  "$plain" "$b" 1 >/dev/null
  "$sqlite" -bail "$c" ".read $script"
  if ! cmp -s <(dump "$a") <(dump "$b") || ! cmp -s <(dump "$a") <(dump "$c"); then
    say "MISMATCH: tavrolin convert, the plain program and the set-based UPDATE disagree on $f; no ratio given"
    rm -f "$a" "$b" "$c"
    exit 1
  fi
  rm -f "$a" "$b" "$c"
}

whole() {
  say "-- whole process: A = tavrolin convert PROJECT --set 1 --quiet; B = plain_convert PROJECT 1 or"
  say "   sqlite3 -bail PROJECT '.read set-based-sqlite-1[-field].sql'; all processors, then taskset -c $cpus"
  say "   (median of $runs pairs, range)"
  local shapes=()
  if [ "$full" = 1 ]; then
    for r in 10000 100000 1000000; do for t in 10 2000 100000; do shapes+=("$r $t"); done; done
  else
    shapes=("10000 2000" "100000 2000" "1000000 2000" "100000 10" "100000 100000")
  fi
  for idx in idx noidx; do
    for s in "${shapes[@]}"; do
      set -- $s
      local f script
      f=$(project "$1" "$2" "$idx")
      script=$(set_based "$1" "$2")
      same_result "$f" "$script"
      for where in all "$cpus"; do
        local wrap=()
        [ "$where" != all ] && wrap=(taskset -c "$where")
        for vs in plain set; do
          local b=("$plain" {} 1)
          [ "$vs" = set ] && b=("$sqlite" -bail {} ".read $script")
          local line
          line=$("$compare" --runs "$runs" \
                   --label "$(printf '%-5s rows %7s types %6s cpus %-4s vs %-5s' "$idx" "$1" "$2" "$where" "$vs")" "$f" -- \
                   "${wrap[@]}" "$tavrolin" convert {} --set 1 --quiet --vs "${wrap[@]}" "${b[@]}")
          local a; a=$(echo "$line" | sed -E 's/.* wall A ([0-9.]+) s.*/\1/')
          say "$line  $(awk -v s="$a" -v r="$1" 'BEGIN {printf "%.0f ns/row", s * 1e9 / r}')"
        done
      done
    done
  done
}

pg_part() {
  bash bench/pg_run.sh --rows 1000000 --types 2000 --pairs "$runs"
  bash bench/pg_run.sh --rows 1000000 --types 2000 --pairs "$runs" --cpus "$cpus"
}

# Time per row across shapes, side by side: A on one shape, B on another,
# the same program. The projects have equal rows where only the field types
# differ, so the time ratio is the ratio per row.
flat() {
  say "-- time per row across shapes: A and B the same program, A on the first shape, B on the second (median of $runs pairs)"
  for idx in idx noidx; do
    local many few
    many=$(project 100000 100000 "$idx"); few=$(project 100000 10 "$idx")
    for who in tavrolin plain; do
      local a=("$tavrolin" convert {} --set 1 --quiet)
      [ "$who" = plain ] && a=("$plain" {} 1)
      "$compare" --runs "$runs" --label "$(printf '%-7s %-8s 100,000 rows: 100,000 types / 10 types' "$idx" "$who")" \
        --master-b "$few" "$many" -- "${pin[@]}" "${a[@]}" --vs "${pin[@]}" "${a[@]}" | tee -a "$results"
    done
  done
}

names() {
  say "-- conversion by name"
  # The UDUNITS-2 build holds every benchmark of the plain one and more.
  local exe=$build/bench/udunits_bench
  if [ ! -x "$exe" ]; then
    say "(udunits_bench not built: libudunits2-dev is missing, scripts/bench-setup.sh installs it)"
    exe=$build/bench/name_lookup_bench
  fi
  "${pin[@]}" "$exe" --benchmark_repetitions=9 --benchmark_report_aggregates_only=true 2>/dev/null |
    grep -v -e '_mean' -e '_stddev' -e '_cv' | tee -a "$results"
}

pint_part() {
  say "-- pint: A = tavrolin convert, B = bench/pint_convert.py (100,000 rows, 2,000 field types, no indexes)"
  if ! "$python" -c 'import pint' 2>/dev/null; then
    say "(python3-pint is not installed: run scripts/bench-setup.sh)"
    return
  fi
  local f; f=$(project 100000 2000 noidx)
  local a="$f.check-a.db" b="$f.check-b.db"
  cp "$f" "$a"; cp "$f" "$b"
  "$tavrolin" convert "$a" --set 1 --quiet >/dev/null 2>&1
  "$python" bench/pint_convert.py "$b" 1 >/dev/null
  "$python" bench/pint_convert.py --compare "$a" "$b" | tee -a "$results"
  rm -f "$a" "$b"
  "$compare" --runs 3 --label "pint    rows  100000 types   2000" "$f" -- \
    "${pin[@]}" "$tavrolin" convert {} --set 1 --quiet --vs "${pin[@]}" "$python" "$(realpath bench/pint_convert.py)" {} 1 |
    tee -a "$results"
  "$compare" --runs 3 --label "plain/pint rows 100000 types 2000" "$f" -- \
    "${pin[@]}" "$plain" {} 1 --vs "${pin[@]}" "$python" "$(realpath bench/pint_convert.py)" {} 1 | tee -a "$results"
}

machine
case "$part" in
  whole) whole ;;
  flat) flat ;;
  pg) pg_part ;;
  names) names ;;
  pint) pint_part ;;
  all) whole; flat; pg_part; names; pint_part ;;
esac
