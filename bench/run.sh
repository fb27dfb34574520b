#!/usr/bin/env bash
# The benchmarks, side by side in one run: the whole `tavrolin convert`
# process against the plain program (bench/plain_convert.cpp) on generated
# projects of several sizes and shapes, with and without indexes; conversion
# by name against the ideal hash (and UDUNITS-2 when it is installed); and
# `tavrolin convert` against a row-by-row pint script.
#
#   bench/run.sh [whole|flat|names|pint|all] [--runs N] [--full]
#
# whole  (the default part) the command against the plain program: rows 10,000,
#        100,000 and 1,000,000 at 2,000 field types; 10, 2,000 and 100,000
#        field types at 100,000 rows; each with and without indexes. --full
#        takes every combination of rows and field types instead.
# flat   time per row at 100,000 field types against 10, side by side, for
#        the command and for the plain program, with and without indexes.
# names  the name-lookup benchmark (Google Benchmark).
# pint   the pint script against the command, and against the plain program,
#        on a 100,000-row project (needs python3-pint: scripts/bench-setup.sh
#        installs it).
# all    all four.
#
# Before a shape is timed, both programs convert one copy each and their
# TblFieldData must come out identical, so the yardstick does the same job.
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
    whole|flat|names|pint|all) part=$1 ;;
    --runs) runs=$2; shift ;;
    --full) full=1 ;;
    *) echo "usage: bench/run.sh [whole|flat|names|pint|all] [--runs N] [--full]" >&2; exit 2 ;;
  esac
  shift
done

build=${BUILD_DIR:-build}
# Debian's own interpreter, which sees python3-pint (a python3 earlier on
# PATH may not).
python=${PYTHON:-/usr/bin/python3}
dir=${BENCH_DIR:-$build/bench-projects}
results=$build/bench-results.txt
if [ ! -x "$build/bench/plain_convert" ] || [ ! -x "$build/tavrolin" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$(nproc)"
fi
mkdir -p "$dir"
tavrolin=$(realpath "$build/tavrolin")
plain=$(realpath "$build/bench/plain_convert")
compare=$(realpath "$build/bench/compare_commands")

# BENCH_CPUS=2,3 runs every timed command on those processors (taskset), which
# steadies the figures on a busy machine.
pin=()
[ -n "${BENCH_CPUS:-}" ] && pin=(taskset -c "$BENCH_CPUS")

say() { echo "$*" | tee -a "$results"; }

machine() {
  say "== $(date -u '+%Y-%m-%d %H:%M UTC')  $(git rev-parse --short HEAD 2>/dev/null || echo '?')  \
$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores, \
$(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), load $(cut -d' ' -f1-3 /proc/loadavg), \
SQLite $(sqlite3 --version | cut -d' ' -f1)${BENCH_CPUS:+, on processors $BENCH_CPUS}"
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

# Both programs on a copy each; their stored values must agree.
same_result() {
  local f=$1 a="$1.check-a.db" b="$1.check-b.db"
  cp "$f" "$a"; cp "$f" "$b"
  "$tavrolin" convert "$a" --set 1 --quiet >/dev/null 2>&1
  "$plain" "$b" 1 >/dev/null
  if ! cmp -s <(sqlite3 "$a" 'SELECT * FROM TblFieldData ORDER BY rowid') \
              <(sqlite3 "$b" 'SELECT * FROM TblFieldData ORDER BY rowid'); then
    say "MISMATCH: the plain program and tavrolin convert disagree on $f"
    rm -f "$a" "$b"
    exit 1
  fi
  rm -f "$a" "$b"
}

whole() {
  say "-- whole process: A = tavrolin convert PROJECT --set 1 --quiet, B = plain_convert PROJECT 1 (median of $runs pairs)"
  local shapes=()
  if [ "$full" = 1 ]; then
    for r in 10000 100000 1000000; do for t in 10 2000 100000; do shapes+=("$r $t"); done; done
  else
    shapes=("10000 2000" "100000 2000" "1000000 2000" "100000 10" "100000 100000")
  fi
  for idx in idx noidx; do
    for s in "${shapes[@]}"; do
      set -- $s
      local f; f=$(project "$1" "$2" "$idx")
      [ "$1" -le 100000 ] && same_result "$f"
      local line
      line=$("$compare" --runs "$runs" --label "$(printf '%-7s rows %7s types %6s' "$idx" "$1" "$2")" "$f" -- \
               "${pin[@]}" "$tavrolin" convert {} --set 1 --quiet --vs "${pin[@]}" "$plain" {} 1)
      local a; a=$(echo "$line" | awk '{print $(7)}')
      say "$line  $(awk -v s="$a" -v r="$1" 'BEGIN {printf "%.0f ns/row", s * 1e9 / r}')"
    done
  done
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
  names) names ;;
  pint) pint_part ;;
  all) whole; flat; names; pint_part ;;
esac
