#!/usr/bin/env bash
# Sync through a throw-away PostgreSQL cluster, timed: the first upload of a generated store
# (device A) to an empty cloud database, the first download on a new device (B), then how soon
# single changes made on A are in B's store while B runs `brellow serve` (it wakes on the
# database's notification). Prints one line per figure; wall time from the shell's clock, processor
# time and peak memory from /usr/bin/time.
#   bench/sync_bench.sh [ENTRIES] [CHANGES]   (default 100000 and 3; a generated store is kept in
#   $BRELLOW_BENCH_STORES/sync-ENTRIES when that is set, and copied before it is used)
# Needs a build (scripts/build.sh) and the PostgreSQL server programs (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
entries=${1:-100000}
changes=${2:-3}
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 TZ=UTC 2>/dev/null
unset BRELLOW_CLOUD_URL BRELLOW_DATA
brellow=$PWD/build/brellow
for program in "$brellow" build/brellow-generate; do
  [ -x "$program" ] || { echo "no $program: build first (scripts/build.sh)" >&2; exit 1; }
done
if ! command -v pg_config >/dev/null || [ ! -x "$(pg_config --bindir)/initdb" ]; then
  echo "skipped: PostgreSQL is not installed (scripts/install-deps.sh installs it)" >&2
  exit 0
fi

work=$(mktemp -d)
# Short: the cluster's socket lives in it, and a socket path must stay under 107 bytes.
pgdir=$(mktemp -d /tmp/brellow-pg-XXXXXX)
servers=()
cluster=
cleanup() {
  for pid in "${servers[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "$cluster" ]; then
    eval "exec ${PG[1]}>&-" 2>/dev/null || true  # the cluster script stops the server at the end of its input
    wait "$cluster" 2>/dev/null || true
  fi
  rm -rf "$work" "$pgdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now_ms() { echo $(($(date +%s%N) / 1000000)); }
load() { cut -d' ' -f1 /proc/loadavg; }
# Runs brellow on a data folder; prints "wall_ms user_s sys_s peak_kb" to fd 3, its output to stdout.
timed() {
  local data=$1 start end
  shift
  start=$(now_ms)
  /usr/bin/time -o "$work/time" -f '%U %S %M' "$brellow" --data "$data" "$@"
  end=$(now_ms)
  echo "$((end - start)) $(cat "$work/time")" >&3
}
report() {  # label, then the line timed wrote
  read -r wall user sys peak <<<"$2"
  printf '%-34s %7.2f s wall  %6.2f s processor  %4d MB peak  load %s\n' "$1" \
    "$(echo "$wall / 1000" | bc -l)" "$(echo "$user + $sys" | bc -l)" $((peak / 1024)) "$(load)"
}
entries_in() { sqlite3 -readonly "$1/store.sqlite" "SELECT count(*) FROM Entry"; }

a=$work/a
b=$work/b
cached=${BRELLOW_BENCH_STORES:+$BRELLOW_BENCH_STORES/sync-$entries}
if [ -n "$cached" ] && [ -f "$cached/store.sqlite" ]; then
  mkdir -p "$a" && cp "$cached/store.sqlite" "$a/"
else
  build/brellow-generate --data "$a" --entries "$entries"
  # The one-time repairs and index builds of a first start belong to no sync.
  "$brellow" --data "$a" state balance >/dev/null
  if [ -n "$cached" ]; then mkdir -p "$cached" && cp "$a/store.sqlite" "$cached/"; fi
fi
"$brellow" --data "$a" prefs set isOnboarded true --type bool >/dev/null

coproc PG { exec tests/support/pg_cluster.sh "$pgdir" 2>"$work/cluster.err"; }
cluster=$PG_PID
read -r answer <&"${PG[0]}" || true
[ "$answer" = ready ] || { echo "the cluster did not start: $(cat "$work/cluster.err")" >&2; exit 1; }
"$(pg_config --bindir)/psql" -h "$pgdir" -U postgres -d postgres -qc 'CREATE DATABASE brellow' >/dev/null
export BRELLOW_CLOUD_URL="host=$pgdir user=postgres dbname=brellow"

echo "store: $(entries_in "$a") transactions; $(nproc) cores"
{ out=$(timed "$a" sync); } 3>"$work/t"
report "upload (A: sync)" "$(cat "$work/t")"
echo "  $(tr -d ' \n' <<<"$out")"
{ timed "$b" init >/dev/null; } 3>"$work/t"
report "new device (B: init)" "$(cat "$work/t")"
{ out=$(timed "$b" sync); } 3>"$work/t"
report "download (B: sync)" "$(cat "$work/t")"
echo "  $(tr -d ' \n' <<<"$out")"
[ "$(entries_in "$b")" = "$(entries_in "$a")" ] || { echo "B holds $(entries_in "$b") transactions" >&2; exit 1; }

# Both devices serve; a change saved on A (by another process, as the editor or the command line
# would) is sent by A's background sync and taken in by B's when the notification arrives.
serve() {
  "$brellow" --data "$1" serve --port 0 >"$work/$2.out" 2>"$work/$2.err" &
  servers+=($!)
}
serve "$a" serve-a
serve "$b" serve-b
for name in serve-a serve-b; do
  for _ in $(seq 150); do
    grep -q '^Syncing' "$work/$name.out" && break
    sleep 0.2
  done
  grep -q '^Syncing' "$work/$name.out" || { echo "$name did not start: $(cat "$work/$name.err")" >&2; exit 1; }
done
# Until both have done their first round and their background work has settled.
idle() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
for pid in "${servers[@]}"; do
  before=-1
  for _ in $(seq 60); do
    ticks=$(idle "$pid")
    [ "$ticks" = "$before" ] && break
    before=$ticks
    sleep 0.5
  done
done

latencies=()
for i in $(seq "$changes"); do
  id=$("$brellow" --data "$a" add expense "1.$i" --account Cash --category Groceries --note "sync bench $i" | head -1)
  saved=$(now_ms)
  seen=
  while [ $(($(now_ms) - saved)) -lt 30000 ]; do
    if [ "$(sqlite3 -readonly "$b/store.sqlite" "SELECT count(*) FROM Entry WHERE id = '$id'" 2>/dev/null)" = 1 ]; then
      seen=$(now_ms)
      break
    fi
    sleep 0.01
  done
  [ -n "$seen" ] || { echo "change $i was not in B's store after 30 s" >&2; exit 1; }
  latencies+=($((seen - saved)))
  printf 'change %d: saved on A -> in B'"'"'s store %5d ms  load %s\n' "$i" $((seen - saved)) "$(load)"
  sleep 1
done
sorted=$(printf '%s\n' "${latencies[@]}" | sort -n | tr '\n' ' ')
echo "change latencies, sorted (ms): $sorted"
