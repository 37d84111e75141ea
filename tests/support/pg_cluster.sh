#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the sync tests, reachable only through a socket in DIR.
# Usage: pg_cluster.sh DIR. Prints "ready" once it takes connections; then reads commands from
# standard input: "stop" and "start" (answered with "stopped" / "ready"). The cluster is stopped
# when the input ends, which is also what happens when the test process dies.
set -euo pipefail
dir="$1"
bin="$(pg_config --bindir)"
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  # PostgreSQL refuses to run as root.
  chown postgres: "$dir"
  as_owner=(runuser -u postgres --)
fi
run() { (cd / && "${as_owner[@]}" "$@"); }
start() {
  run "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -s start \
    -o "-c listen_addresses='' -k $dir -c fsync=off -c full_page_writes=off" >/dev/null
}
stop() { run "$bin/pg_ctl" -D "$dir/data" -m immediate -w -s stop >/dev/null 2>&1 || true; }
trap stop EXIT
run "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 --no-sync >/dev/null
start
echo ready
while read -r command; do
  case "$command" in
    stop) stop && echo stopped ;;
    start) start && echo ready ;;
  esac
done
