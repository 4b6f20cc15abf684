# bench/pg_server.sh - a throw-away PostgreSQL server for the benchmarks, sourced
# by bench/import_database and bench/peers: pg_server_start DIR makes a cluster in
# DIR/data (initdb; as the postgres user when run as root, owning DIR), starts it on
# a unix socket in DIR (no TCP) and sets pg_bin (the server's bin folder) and
# pg_uri; pg_server_stop stops it (the caller removes DIR).
pg_server_start() {
  local dir=$1 port
  pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
  pg_as=()
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$dir"
    pg_as=(runuser -u postgres --)
  fi
  pg_dir=$dir
  "${pg_as[@]}" "$pg_bin/initdb" -D "$dir/data" -U tmk -A trust -E UTF8 --locale=C --no-sync >/dev/null
  port=$((20000 + RANDOM % 20000))
  printf "listen_addresses = ''\nport = %d\nunix_socket_directories = '%s'\nfsync = off\n" \
    "$port" "$dir" >>"$dir/data/postgresql.conf"
  "${pg_as[@]}" "$pg_bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w start >/dev/null
  pg_uri="postgresql://tmk@/postgres?host=$dir&port=$port"
}
pg_server_stop() {
  [ -n "${pg_dir:-}" ] || return 0
  "${pg_as[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  pg_dir=
}
