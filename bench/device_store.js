// The in-browser device on a generated store: the store is made by brellow-generate, copied into
// the origin-private file system of Debian's Chromium, and the module opens it in a new worker
// (cold: a fresh worker each run) and builds the balance view state; the command line does the
// same natively for comparison. Prints milliseconds.
//
// Usage: node bench/device_store.js [ENTRIES]   (default 10000; needs build/ and build-wasm/)
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require(path.join(__dirname, '..', 'web', 'node_modules', 'playwright-core'));

const root = path.resolve(__dirname, '..');
const deviceDir = path.join(root, 'build-wasm', 'device');
const entries = Number(process.argv[2] || 10000);
const env = { ...process.env, LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8', TZ: 'UTC' };

async function main() {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'brellow-device-bench-'));
  execFileSync(path.join(root, 'build', 'brellow-generate'), ['--data', data, '--entries', String(entries)], { env });
  execFileSync(path.join(root, 'build', 'brellow'), ['--data', data, 'init'], { env });
  let started = process.hrtime.bigint();
  execFileSync(path.join(root, 'build', 'brellow'), ['--data', data, 'state', 'balance'], { env, maxBuffer: 1 << 28 });
  const nativeMs = Number(process.hrtime.bigint() - started) / 1e6;

  // The store's files are served beside the module, under store/, for the page to fetch.
  const server = http.createServer((req, res) => {
    const address = path.normalize(new URL(req.url, 'http://localhost').pathname);
    const inStore = address.startsWith('/store/');
    const name = inStore ? path.basename(address) : address.replace(/^\/+/, '') || 'index.html';
    const folder = inStore ? data : deviceDir;
    fs.readFile(path.join(folder, name), (error, body) => {
      if (error && folder === data) return res.writeHead(200).end();
      if (error) return res.writeHead(404).end();
      const type = name.endsWith('.wasm') ? 'application/wasm' : name.endsWith('.js') ? 'text/javascript' : 'text/html';
      return res.writeHead(200, { 'Content-Type': type }).end(body);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
  const copied = await page.evaluate(async () => {
    const d = await startDevice();
    const bytes = {};
    for (const name of ['store.sqlite', 'store.sqlite-wal']) {
      bytes[name] = new Uint8Array(await (await fetch(`store/${name}`)).arrayBuffer());
    }
    const answer = await d.call({ op: 'putFiles', files: bytes });
    d.worker.terminate();
    return answer;
  });
  if (copied.error) throw new Error(copied.error);
  const runs = [];
  for (let run = 0; run < 3; run += 1) {
    runs.push(await page.evaluate(async () => {
      const t0 = performance.now();
      const d = await startDevice();
      const t1 = performance.now();
      const opened = await d.call({ op: 'open', folder: '/data', locale: 'en_US', timeZone: 'UTC' });
      const t2 = performance.now();
      const state = await d.call({ op: 'viewState', name: 'balance' });
      const t3 = performance.now();
      d.worker.terminate();
      if (opened.error || state.error) throw new Error(opened.error || state.error);
      return { start: Math.round(t1 - t0), open: Math.round(t2 - t1), balance: Math.round(t3 - t2) };
    }));
  }
  await browser.close();
  server.close();
  fs.rmSync(data, { recursive: true, force: true });
  console.log(`${entries} transactions; command line (start to printed balance state): ${Math.round(nativeMs)} ms`);
  for (const r of runs) console.log(`  device: worker start ${r.start} ms, open ${r.open} ms, balance state ${r.balance} ms`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
