#!/usr/bin/env bash
# Runs the PostgreSQL benchmark on a throwaway server: initdb in a temporary
# folder, a Unix socket in that folder only (no TCP), the server run as the
# unprivileged "postgres" user when this runs as root, stopped at the end.
#
#   bench/pg_run.sh [ROWS]      (after a build of the default preset)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
dir=$(mktemp -d /tmp/tvpg-bench-XXXXXX)
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$dir"
  as_server=(setpriv --reuid=postgres --regid=postgres --clear-groups --)
fi
stop() {
  "${as_server[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap stop EXIT
"${as_server[@]}" "$bin/initdb" -D "$dir/data" -U tavrolin -A trust -E UTF8 --locale=C -N >/dev/null
# Settings of a server whose data matter (fsync on), sized for the machine.
"${as_server[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -s \
  -o "-k $dir -c listen_addresses= -c shared_buffers=512MB -c max_wal_size=4GB" start
"${as_server[@]}" "$bin/psql" -X -q -h "$dir" -U tavrolin -d postgres -c "CREATE DATABASE bench"
"${as_server[@]}" "$bin/postgres" --version
${PG_BENCH_WRAP:-} build/bench/pg_convert_bench "postgresql:///bench?host=$dir&user=tavrolin" "${1:-1000000}"
