#!/usr/bin/env bash
# Runs the in-process PostgreSQL benchmark (bench/pg_convert_bench.cpp) on a
# throwaway server (bench/pg_cluster.sh).
#
#   bench/pg_run.sh [ROWS]      (after a build of the default preset)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/pg_cluster.sh
pg_psql postgres -c "CREATE DATABASE bench"
"${as_server[@]}" "$pg_bin/postgres" --version
${PG_BENCH_WRAP:-} build/bench/pg_convert_bench "postgresql:///bench?host=$pg_dir&user=tavrolin" "${1:-1000000}"
