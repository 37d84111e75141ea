#!/usr/bin/env bash
# Sync through a throw-away PostgreSQL cluster, timed: the first upload of a generated store
# (device A) to an empty cloud database, the first download on a new device (B), then how soon
# single changes saved on A are in B's store while both run `brellow serve` (A's sends its outbox,
# B's wakes on the database's notification). Prints one line per figure; wall time from the
# shell's clock, processor time and peak memory from /usr/bin/time.
#   bench/sync_bench.sh [ENTRIES] [CHANGES]   (default 100000 and 5; a generated store is kept in
#   $BRELLOW_BENCH_STORES/sync-ENTRIES when that is set, and copied before it is used)
# BRELLOW_SYNC_TRACE=1 also prints, for each change, the statements the server ran meanwhile
# with their times (from the cluster's log), to see where a change's time goes.
# Needs a build (scripts/build.sh) and the PostgreSQL server programs (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
entries=${1:-100000}
changes=${2:-5}
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 TZ=UTC 2>/dev/null
# The exchange rates are asked of a closed port on loopback: a measurement never goes online.
export BRELLOW_ECB_RATES_URL=http://127.0.0.1:9/eurofxref-daily.xml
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
children=()
cluster=
cleanup() {
  for pid in "${children[@]}"; do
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
# Processor time (clock ticks) of the cluster: the postmaster and the backends that have ended.
server_ticks() {
  local pid
  pid=$(head -1 "$pgdir/data/postmaster.pid")
  awk '{ print $14 + $15 + $16 + $17 }' "/proc/$pid/stat"
}
# Runs brellow on a data folder; its output goes to stdout, and to fd 3
# "wall_ms user_s sys_s peak_kb server_ticks".
timed() {
  local data=$1 start end ticks
  shift
  ticks=$(server_ticks)
  start=$(now_ms)
  /usr/bin/time -o "$work/time" -f '%U %S %M' "$brellow" --data "$data" "$@"
  end=$(now_ms)
  echo "$((end - start)) $(cat "$work/time") $(($(server_ticks) - ticks))" >&3
}
report() {  # label, then the line timed wrote
  read -r wall user sys peak ticks <<<"$2"
  printf '%-22s %6.2f s wall  %5.2f s processor (PostgreSQL %5.2f s)  %4d MB peak  load %s\n' "$1" \
    "$(echo "$wall / 1000" | bc -l)" "$(echo "$user + $sys" | bc -l)" "$(echo "$ticks / $(getconf CLK_TCK)" | bc -l)" \
    $((peak / 1024)) "$(load)"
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
psql() { "$(pg_config --bindir)/psql" -h "$pgdir" -U postgres -d postgres -qc "$1" >/dev/null; }
psql 'CREATE DATABASE brellow'
[ -z "${BRELLOW_SYNC_TRACE:-}" ] || psql "ALTER DATABASE brellow SET log_min_duration_statement = 0"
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
  children+=($!)
}
serve "$a" serve-a
serve "$b" serve-b
for name in serve-a serve-b; do
  for _ in $(seq 150); do
    grep -qs '^Syncing' "$work/$name.out" && break
    sleep 0.2
  done
  grep -qs '^Syncing' "$work/$name.out" || { echo "$name did not start: $(cat "$work/$name.err")" >&2; exit 1; }
done
# Until both have done their first round and their background work has settled.
idle() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
for pid in "${children[@]}"; do
  before=-1
  for _ in $(seq 60); do
    ticks=$(idle "$pid")
    [ "$ticks" = "$before" ] && break
    before=$ticks
    sleep 0.5
  done
done

# One reader of both stores that stays open, asked every few milliseconds: the save on A shows
# as a new outbox number, and B's copy as a commit to B (its data version) that adds a transaction.
mkfifo "$work/ask" "$work/answer"
sqlite3 -batch -readonly "$a/store.sqlite" <"$work/ask" >"$work/answer" 2>"$work/reader.err" &
children+=($!)
exec {ask}>"$work/ask" {answer}<"$work/answer"
ask() {  # a statement, and how many lines it answers
  echo "$1" >&"$ask"
  reply=()
  for ((n = 0; n < $2; n++)); do
    IFS= read -r line <&"$answer"
    reply+=("$line")
  done
}
ask "ATTACH 'file:$b/store.sqlite?mode=ro' AS b; SELECT 1;" 1
sent="SELECT coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'Outbox'), 0); PRAGMA b.data_version;"
clock() { date -u -d "@${1:0:-6}.${1: -6}" '+%T.%3N'; }  # microseconds as the cluster's log shows times

latencies=()
for i in $(seq "$changes"); do
  ask "$sent" 2
  outbox=${reply[0]} version=${reply[1]}
  ask "SELECT count(*) FROM b.Entry;" 1
  held=${reply[0]}
  "$brellow" --data "$a" add expense "1.$i" --account Cash --category Groceries --note "sync bench $i" \
    >"$work/added" &
  adding=$!
  start=${EPOCHREALTIME/./} saved= seen=
  looked=$start
  while [ $((${EPOCHREALTIME/./} - start)) -lt 30000000 ]; do
    [ -n "$saved" ] || looked=${EPOCHREALTIME/./}
    ask "$sent" 2
    [ -z "$saved" ] && [ "${reply[0]}" != "$outbox" ] && saved=${EPOCHREALTIME/./}
    if [ "${reply[1]}" != "$version" ]; then
      version=${reply[1]}
      ask "SELECT count(*) FROM b.Entry;" 1
      if [ "${reply[0]}" -gt "$held" ]; then
        seen=${EPOCHREALTIME/./}
        break
      fi
    fi
    sleep 0.005
  done
  wait "$adding"
  [ -n "$seen" ] || { echo "change $i was not in B's store after 30 s" >&2; exit 1; }
  bound=
  if [ -z "$saved" ]; then  # saved and taken in between two looks: count from the earlier one
    saved=$looked bound="at most "
  fi
  ask "SELECT count(*) FROM b.Entry WHERE id = '$(head -1 "$work/added")';" 1
  [ "${reply[0]}" = 1 ] || { echo "B took in another transaction than change $i" >&2; exit 1; }
  ms=$(((seen - saved) / 1000))
  latencies+=("$ms")
  printf 'change %d: saved on A -> in B'"'"'s store %s%d ms  (add command started %d ms before)  load %s\n' \
    "$i" "$bound" "$ms" $(((saved - start) / 1000)) "$(load)"
  if [ -n "${BRELLOW_SYNC_TRACE:-}" ]; then
    echo "  saved $(clock "$saved"), in B's store $(clock "$seen"); the server meanwhile:"
    awk -v from="$(clock $((saved - 300000)))" -v to="$(clock $((seen + 50000)))" \
      '$2 >= from && $2 <= to && / execute / { sub(/ UTC /, " "); sub(/LOG: +duration: /, ""); sub(/execute [^:]*: /, "");
        print "   ", substr($0, 12, 150) }' "$pgdir/log"
  fi
  sleep 1
done
sorted=$(printf '%s\n' "${latencies[@]}" | sort -n | tr '\n' ' ')
echo "saved on A -> in B's store, sorted (ms): $sorted"
