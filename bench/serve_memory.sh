#!/usr/bin/env bash
# The resident memory of a real `brellow serve` over a generated store: after the root page
# (the balance screen) is loaded, its live fragment fetched and an entry sheet opened with a few
# keys typed. Prints VmRSS and VmHWM from /proc.
#   bench/serve_memory.sh [ENTRIES]   (default 100000; the store is kept in
#   $BRELLOW_BENCH_STORES/serve-ENTRIES when that is set)
set -euo pipefail
cd "$(dirname "$0")/.."
entries=${1:-100000}
. bench/serve_store.sh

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
