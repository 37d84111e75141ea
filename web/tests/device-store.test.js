// The app's module in a dedicated worker of Debian's Chromium, with its store in the
// origin-private file system: the same first start, entry editor and view state as the command
// line, kept across a closed browser and whole after a worker killed mid-save. Needs the
// WebAssembly build (scripts/build-wasm.sh, which scripts/test.sh runs).
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const root = path.resolve(__dirname, '..', '..');
const deviceDir = path.join(root, 'build-wasm', 'device');
const binary = process.env.BRELLOW_BINARY || path.join(root, 'build', 'brellow');
const built = fs.existsSync(path.join(deviceDir, 'brellow.wasm'));
const skip = built ? false : 'no WebAssembly build: run scripts/build-wasm.sh';

const types = { '.js': 'text/javascript', '.wasm': 'application/wasm', '.html': 'text/html' };

// The module's folder over HTTP on a free port of loopback (a secure context, as OPFS needs).
function serveDevice() {
  const server = http.createServer((req, res) => {
    const name = path.normalize(new URL(req.url, 'http://localhost').pathname).replace(/^\/+/, '') || 'index.html';
    fs.readFile(path.join(deviceDir, name), (error, data) => {
      if (error || name.startsWith('..')) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'Content-Type': types[path.extname(name)] || 'application/octet-stream' }).end(data);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() }));
  });
}

// Browsers still open, closed by the end of each test whatever its outcome.
const open = new Set();

// A browser whose profile, and so whose origin-private file system, stays in `profile`.
async function openDevicePage(profile, url) {
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  open.add(context);
  context.on('close', () => open.delete(context));
  const page = context.pages()[0] || (await context.newPage());
  await page.goto(url);
  await page.evaluate(async () => {
    window.device = await startDevice();
  });
  return { context, page };
}

// One call to the module; its error fails the test with the module's words.
async function call(page, request) {
  const answer = await page.evaluate((r) => window.device.call(r), request);
  assert.equal(answer.error, undefined, `${request.op}: ${answer.error}`);
  return answer.ok;
}

async function openStore(page) {
  return call(page, { op: 'open', folder: '/data', locale: 'en_US', timeZone: 'UTC' });
}

function runCli(dataDir, args, at) {
  const env = { ...process.env, LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8', TZ: 'UTC', BRELLOW_DATA: dataDir };
  // The command line's clock starts where the browser's stood, so both see the same "now".
  Object.assign(env, {
    LD_PRELOAD: '/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1',
    FAKETIME: `@${new Date(at).toISOString().slice(0, 19).replace('T', ' ')}`,
    FAKETIME_DONT_FAKE_MONOTONIC: '1',
  });
  return new Promise((resolve, reject) => {
    execFile(binary, args, { env }, (error, stdout, stderr) => (error ? reject(new Error(stderr || String(error))) : resolve(stdout)));
  });
}

// The worker's stored files, copied into `folder`, give the command line's `brellow state balance`
// (in that locale and zone, at the browser's time) exactly the state the module gave.
async function assertSameAsCommandLine(page, state, at, folder, locale, zone = 'UTC') {
  const files = await call(page, { op: 'files' });
  for (const [name, bytes] of Object.entries(files)) {
    const data = Buffer.from(Object.values(bytes));
    if (data.length) fs.writeFileSync(path.join(folder, name), data);
  }
  const printed = JSON.parse(await runCli(folder, ['--locale', locale, '--time-zone', zone, 'state', 'balance'], at));
  assert.deepEqual(printed, state, locale);
}

test('the device keeps its store across a closed browser and prints the same balance as the command line', { skip }, async () => {
  const server = await serveDevice();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'brellow-device-'));
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'brellow-device-copy-'));
  try {
    let { context, page } = await openDevicePage(profile, server.url);
    assert.equal(await openStore(page), false, 'a new store is not onboarded');
    assert.equal(await call(page, { op: 'firstStart', useAccounts: true }), true);
    const id = await call(page, { op: 'addEntry', type: 'expense', amount: '12,5' });
    const at = Date.now();
    const state = await call(page, { op: 'viewState', name: 'balance' });
    assert.ok(JSON.stringify(state).includes(id), 'the balance feed shows the new transaction');

    await assertSameAsCommandLine(page, state, at, copy, 'en_US');
    await context.close();

    ({ context, page } = await openDevicePage(profile, server.url));
    assert.equal(await openStore(page), true, 'the onboarding stays done');
    const stored = await call(page, { op: 'inspect', file: '/data/store.sqlite' });
    assert.equal(stored.integrity, 'ok');
    assert.deepEqual(stored.entries.map((e) => [e.id, e.amount]), [[id, 12.5]]);
    assert.ok(JSON.stringify(await call(page, { op: 'viewState', name: 'balance' })).includes(id));

    // Another language: its ICU data comes with the switch, and the texts are the command line's.
    await call(page, { op: 'open', folder: '/data', locale: 'de_DE', timeZone: 'Europe/Berlin' });
    const german = await call(page, { op: 'viewState', name: 'balance' });
    assert.ok(JSON.stringify(german).includes('"Heute"'), 'the feed\'s day is named in German');
    await assertSameAsCommandLine(page, german, Date.now(), copy, 'de_DE', 'Europe/Berlin');
    await context.close();
  } finally {
    await Promise.all([...open].map((c) => c.close()));
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(copy, { recursive: true, force: true });
  }
});

test('a worker ended in the middle of saving leaves a whole store with every save whole or absent', { skip }, async () => {
  const server = await serveDevice();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'brellow-device-'));
  try {
    const { context, page } = await openDevicePage(profile, server.url);
    await openStore(page);
    await call(page, { op: 'firstStart', useAccounts: true });
    // One save after another inside the worker (amounts 1, 2, 3...); the page ends the worker
    // once `after` have been reported, while it is busy with a later one; three times, so that
    // the end falls at different points.
    let before = [];
    for (const after of [7, 20, 33]) {
      const reported = await page.evaluate(async (wanted) => {
        const { worker, progress } = window.device;
        worker.postMessage({ id: 'loop', call: { op: 'addMany', count: 2000 } });
        while (progress.length < wanted) await new Promise((resolve) => setTimeout(resolve, 1));
        worker.terminate();
        return progress.length;
      }, after);
      assert.ok(reported >= after && reported < 2000, `ended after ${reported} saves`);

      await page.evaluate(async () => {
        window.device = await startDevice();
      });
      await openStore(page);
      const stored = await call(page, { op: 'inspect', file: '/data/store.sqlite' });
      assert.equal(stored.integrity, 'ok');
      // What this round added: the earlier rounds' transactions taken away once each.
      const added = stored.entries.map((e) => e.amount);
      for (const amount of before) {
        const at = added.indexOf(amount);
        assert.ok(at >= 0, `an earlier round's ${amount} is still there`);
        added.splice(at, 1);
      }
      added.sort((x, y) => x - y);
      assert.ok(added.length >= reported, `${added.length} saves kept of ${reported} reported`);
      assert.deepEqual(added, added.map((_, i) => i + 1), 'the saves kept are the first ones, each whole');
      before = stored.entries.map((e) => e.amount);
    }
    // The store takes new saves after the recovery.
    await call(page, { op: 'addEntry', type: 'expense', amount: '0.5' });
    await context.close();
  } finally {
    await Promise.all([...open].map((c) => c.close()));
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
});
