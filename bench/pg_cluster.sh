# A throwaway PostgreSQL server for the benchmarks, sourced by the scripts
# that need one: initdb in a temporary folder, a Unix socket in that folder
# only (no TCP), the server run as the unprivileged "postgres" user when this
# runs as root, fsync on, stopped and removed when the script exits.
#
# Sets pg_bin (the server's programs), pg_dir (its folder and socket) and
# as_server (the prefix that runs a program as the server's user), and
# defines pg_psql DATABASE ARGS... (psql as the superuser "tavrolin"). A
# script may set pg_settings (more server settings, "-c name=value ...") and
# pg_start_prefix (an array run before pg_ctl, e.g. taskset) first.
pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
pg_dir=$(mktemp -d /tmp/tvpg-bench-XXXXXX)
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$pg_dir"
  as_server=(setpriv --reuid=postgres --regid=postgres --clear-groups --)
fi
pg_stop() {
  "${as_server[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$pg_dir"
}
trap pg_stop EXIT
"${as_server[@]}" "$pg_bin/initdb" -D "$pg_dir/data" -U tavrolin -A trust -E UTF8 --locale=C -N >/dev/null
# Settings of a server whose data matter (fsync on), sized for the machine.
"${pg_start_prefix[@]}" "${as_server[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/log" -w -s \
  -o "-k $pg_dir -c listen_addresses= -c shared_buffers=512MB -c max_wal_size=4GB ${pg_settings:-}" start
pg_psql() {
  local db=$1
  shift
  "${as_server[@]}" "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$pg_dir" -U tavrolin -d "$db" "$@"
}
