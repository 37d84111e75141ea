# Sourced by the benchmarks that measure a real `brellow serve` (after `cd` to the repository and
# setting $entries): generates a store of $entries transactions into a temporary folder, or keeps
# it in $BRELLOW_BENCH_STORES/serve-$entries when that is set, starts the server on a free port
# and sets $url, $server (its process id) and $work (a temporary folder, removed at exit with the
# server stopped).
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
