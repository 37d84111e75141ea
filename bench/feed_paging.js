// Paging the balance feed in a real Chromium on a generated store: for each page, the time from
// the feed's end row coming into view to the new rows being on screen, and the longest frame
// meanwhile (long animation frames, else long tasks). A measurement, not a test.
//
//   node bench/feed_paging.js [--entries 100000] [--pages 50] [--data DIR] [--binary build/brellow]
//
// Without --data a store is generated into a temporary folder (kept in
// $BRELLOW_BENCH_STORES/serve-ENTRIES when that is set). Prints one line per page and a summary.
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require(path.join(__dirname, '..', 'web', 'node_modules', 'playwright-core'));

const root = path.resolve(__dirname, '..');
const options = { entries: 100000, pages: 50, data: null, binary: path.join(root, 'build', 'brellow') };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
options.entries = Number(options.entries);
options.pages = Number(options.pages);

const env = { ...process.env, LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8', TZ: 'UTC' };

function store() {
  if (options.data) return options.data;
  const kept = process.env.BRELLOW_BENCH_STORES;
  const dir = kept ? path.join(kept, 'serve-' + options.entries) : fs.mkdtempSync(path.join(os.tmpdir(), 'brellow-paging-'));
  if (!fs.existsSync(path.join(dir, 'store.sqlite'))) {
    fs.mkdirSync(dir, { recursive: true });
    execFileSync(path.join(path.dirname(options.binary), 'brellow-generate'), ['--data', dir, '--entries', String(options.entries)],
      { env, stdio: 'inherit' });
  }
  return dir;
}

function serve(dataDir) {
  const serverEnv = { ...env, BRELLOW_DATA: dataDir };
  execFileSync(options.binary, ['prefs', 'set', 'isOnboarded', 'true', '--type', 'bool'], { env: serverEnv });
  execFileSync(options.binary, ['prefs', 'set', 'useAccounts', 'true', '--type', 'bool'], { env: serverEnv });
  // The feedback banner would only push the feed down.
  execFileSync(options.binary, ['prefs', 'set', 'reviewTimestamp', new Date().toISOString().slice(0, 10), '--type', 'date'],
    { env: serverEnv });
  const child = spawn(options.binary, ['serve', '--port', '0'], { env: serverEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  return new Promise((resolve, reject) => {
    child.on('exit', (code) => reject(new Error('the server exited with ' + code)));
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/running at (http:\/\/\S+?)\/?\n/);
      if (m) resolve({ url: m[1], child });
    });
  });
}

// In the page: when the end row comes into view, when rows are added to the feed and the frame
// after them is drawn, and every long frame.
function instrument() {
  window.paging = { inView: [], drawn: [], frames: [] };
  const kinds = PerformanceObserver.supportedEntryTypes.includes('long-animation-frame') ? ['long-animation-frame'] : ['longtask'];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.paging.frames.push({ start: e.startTime, duration: e.duration });
  }).observe({ type: kinds[0], buffered: true });
  window.paging.kind = kinds[0];
  const rows = () => document.querySelectorAll('[data-entry-row]').length;
  let end = null;
  const seen = new IntersectionObserver((entries) => {
    for (const e of entries) if (e.isIntersecting) window.paging.inView.push({ at: performance.now(), rows: rows() });
  });
  new MutationObserver(() => {
    const now = document.querySelector('[data-feed-more]');
    if (now !== end) {
      if (end) seen.unobserve(end);
      end = now;
      if (end) seen.observe(end);
    }
    const count = rows();
    const last = window.paging.drawn[window.paging.drawn.length - 1];
    if (last && last.rows === count) return;
    // The rows are on screen once the frame after their insertion has been drawn.
    requestAnimationFrame(() => setTimeout(() => window.paging.drawn.push({ at: performance.now(), rows: count }), 0));
  }).observe(document, { childList: true, subtree: true });
}

async function main() {
  const dataDir = store();
  const server = await serve(dataDir);
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
  });
  const results = [];
  try {
    const context = await browser.newContext({
      viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true, locale: 'en-US', timezoneId: 'UTC',
    });
    const page = await context.newPage();
    await page.addInitScript(instrument);
    await page.goto(server.url + '/');
    await page.locator('[data-entry-row]').first().waitFor();
    await page.waitForTimeout(1000);
    let rows = await page.locator('[data-entry-row]').count();
    await page.mouse.move(195, 600);
    for (let n = 1; n <= options.pages; n++) {
      const before = await page.evaluate(() => ({ inView: window.paging.inView.length, frames: window.paging.frames.length }));
      // A fling: the wheel until the end row is in view.
      for (let i = 0; i < 200; i++) {
        const seen = await page.evaluate((k) => window.paging.inView.length > k, before.inView);
        if (seen) break;
        await page.mouse.wheel(0, 1200);
        await page.waitForTimeout(16);
      }
      const inView = await page.evaluate((k) => window.paging.inView.length > k, before.inView);
      if (!inView) throw new Error('the end of the feed never came into view');
      await page.waitForFunction((r) => document.querySelectorAll('[data-entry-row]').length > r, rows, { timeout: 60000 });
      await page.waitForTimeout(300);
      const m = await page.evaluate(([k, f, r]) => {
        const p = window.paging;
        const start = p.inView[k].at;
        const drawn = p.drawn.find((d) => d.rows > r && d.at >= start);
        const end = drawn ? drawn.at : performance.now();
        const frames = p.frames.slice(f).filter((x) => x.start + x.duration >= start && x.start <= end + 200);
        return {
          rows: document.querySelectorAll('[data-entry-row]').length,
          shownMs: drawn ? drawn.at - start : null,
          longestFrameMs: frames.reduce((a, x) => Math.max(a, x.duration), 0),
          kind: p.kind,
        };
      }, [before.inView, before.frames, rows]);
      results.push(m);
      console.log(`page ${String(n).padStart(2)}: ${String(m.rows).padStart(5)} rows, on screen after ${m.shownMs.toFixed(0)} ms, longest frame ${m.longestFrameMs.toFixed(0)} ms`);
      rows = m.rows;
    }
    await context.close();
  } finally {
    await browser.close();
    server.child.kill('SIGTERM');
  }
  const sorted = (key) => results.map((r) => r[key]).sort((a, b) => a - b);
  const pick = (list, q) => list[Math.min(list.length - 1, Math.floor(q * list.length))];
  const shown = sorted('shownMs');
  const frames = sorted('longestFrameMs');
  console.log(`\n${results.length} pages (${results[0] && results[0].kind}):`);
  console.log(`  end row in view → rows on screen: median ${pick(shown, 0.5).toFixed(0)} ms, p95 ${pick(shown, 0.95).toFixed(0)} ms, max ${shown[shown.length - 1].toFixed(0)} ms (target ≤ 150 ms)`);
  console.log(`  longest frame per page: median ${pick(frames, 0.5).toFixed(0)} ms, p95 ${pick(frames, 0.95).toFixed(0)} ms, max ${frames[frames.length - 1].toFixed(0)} ms (target ≤ 100 ms)`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
