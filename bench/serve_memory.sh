#!/usr/bin/env bash
# The resident memory of a real `brellow serve` over a generated store: after the root page
# (the balance screen) is loaded, its live fragment fetched and an entry sheet opened with a few
# keys typed. Prints VmRSS and VmHWM from /proc.
#   bench/serve_memory.sh [ENTRIES]   (default 100000; the store is kept in
#   $BRELLOW_BENCH_STORES/serve-ENTRIES when that is set)
set -euo pipefail
cd "$(dirname "$0")/.."
entries=${1:-100000}
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 TZ=UTC 2>/dev/null
# The exchange rates are asked of a closed port on loopback: a measurement never goes online.
export BRELLOW_ECB_RATES_URL=http://127.0.0.1:9/eurofxref-daily.xml
work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

data=${BRELLOW_BENCH_STORES:+$BRELLOW_BENCH_STORES/serve-$entries}
data=${data:-$work/data}
mkdir -p "$data"
[ -f "$data/store.sqlite" ] || build/brellow-generate --data "$data" --entries "$entries"
export BRELLOW_DATA=$data
build/brellow prefs set isOnboarded true --type bool
build/brellow prefs set useAccounts true --type bool

build/brellow serve --port 0 >"$work/out" 2>"$work/err" &
server=$!
for _ in $(seq 100); do
  url=$(grep -o 'http://[^ ]*' "$work/out" | head -1 || true)
  [ -n "$url" ] && break
  sleep 0.2
done
[ -n "$url" ] || { echo "the server did not start: $(cat "$work/err")" >&2; exit 1; }
url=${url%/}

jar=$work/cookies
curl -sf -c "$jar" -b "$jar" -o "$work/root.html" "$url/"
grep -q "feed-list" "$work/root.html" || { echo "the root page shows no feed" >&2; exit 1; }
curl -sf -c "$jar" -b "$jar" -o /dev/null "$url/fragments/balance"
post() { curl -sf -c "$jar" -b "$jar" -H "Origin: $url" -H 'HX-Request: true' -o /dev/null "$url$1" "${@:2}"; }
post /entry/new -d ''
for k in 1 2 separator 5; do post /entry/key -d "key=$k"; done
curl -sf -c "$jar" -b "$jar" -o /dev/null "$url/fragments/sheet"
sleep 1
grep -E 'VmRSS|VmHWM|RssAnon|RssFile' "/proc/$server/status"
