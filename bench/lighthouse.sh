#!/usr/bin/env bash
# Lighthouse (web/node_modules, pinned in web/package.json) on the balance screen of a real
# `brellow serve` over a generated store, in Debian's Chromium, mobile preset (simulated slow 4G
# and a 4x slower processor). Each run is a first visit: Lighthouse clears the cache and the
# cookies, so the server makes a new session every run. Prints one line per run and the tasks
# that made up the Total Blocking Time of the last run.
#   bench/lighthouse.sh [ENTRIES] [RUNS] [PATH]   (defaults 100000, 3, /; the store is kept in
#   $BRELLOW_BENCH_STORES/serve-ENTRIES when that is set, the reports in $BRELLOW_LIGHTHOUSE_OUT)
set -euo pipefail
cd "$(dirname "$0")/.."
entries=${1:-100000}
runs=${2:-3}
page=${3:-/}
lighthouse=web/node_modules/lighthouse/cli/index.js
[ -f "$lighthouse" ] || { echo "lighthouse is missing: run scripts/install-deps.sh" >&2; exit 1; }
export CHROME_PATH=${CHROME_PATH:-/usr/bin/chromium}
. bench/serve_store.sh
reports=${BRELLOW_LIGHTHOUSE_OUT:-$work/reports}
mkdir -p "$reports"

for run in $(seq "$runs"); do
  # Now and then Lighthouse loses the trace of a load (NO_NAVSTART): that run is made again.
  for try in 1 2 3; do
    node "$lighthouse" "$url$page" --quiet --output=json --output-path="$reports/run-$run.json" \
      --only-categories=performance,accessibility,best-practices \
      --chrome-flags="--headless=new --no-sandbox --disable-gpu --no-first-run --disable-background-networking" &&
      break
    [ "$try" -lt 3 ] || exit 1
  done
done

node - "$reports" "$runs" <<'EOF'
const fs = require('node:fs');
const [dir, runs] = process.argv.slice(2);
const ms = (v) => Math.round(v) + ' ms';
let last;
for (let i = 1; i <= Number(runs); i++) {
  const r = JSON.parse(fs.readFileSync(`${dir}/run-${i}.json`, 'utf8'));
  const a = r.audits;
  const requests = a['network-requests'].details.items;
  const bytes = requests.reduce((s, q) => s + (q.transferSize || 0), 0);
  console.log(`run ${i}: Performance ${Math.round(r.categories.performance.score * 100)}` +
    `, Accessibility ${Math.round(r.categories.accessibility.score * 100)}` +
    `, Best practices ${Math.round(r.categories['best-practices'].score * 100)}` +
    `, FCP ${ms(a['first-contentful-paint'].numericValue)}, LCP ${ms(a['largest-contentful-paint'].numericValue)}` +
    `, TBT ${ms(a['total-blocking-time'].numericValue)}, CLS ${a['cumulative-layout-shift'].numericValue.toFixed(3)}` +
    `, ${requests.length} requests, ${Math.round(bytes / 1024)} KiB transferred` +
    `, back/forward cache: ${a['bf-cache'] ? (a['bf-cache'].score === 1 ? 'yes' : 'no') : '?'}`);
  last = r;
}
const a = last.audits;
const bf = a['bf-cache'] && a['bf-cache'].details && a['bf-cache'].details.items;
if (bf && bf.length) console.log('back/forward cache blocked by: ' + bf.map((b) => b.reason).join('; '));
console.log('main-thread work of the last run (simulated 4x slower processor):');
for (const item of a['mainthread-work-breakdown'].details.items) console.log(`  ${item.groupLabel}: ${ms(item.duration)}`);
console.log('long tasks of the last run (as observed, not multiplied):');
for (const t of (a['long-tasks'].details.items || []).slice(0, 10)) console.log(`  ${t.url}: ${ms(t.duration)} at ${ms(t.startTime)}`);
console.log('script time by file of the last run:');
for (const t of (a['bootup-time'].details.items || []).slice(0, 8))
  console.log(`  ${t.url}: ${ms(t.total)} total, ${ms(t.scripting)} scripting`);
EOF
