// How pages follow a change: a save, an edit and a delete in one browser. The page that made the
// change learns of it from its own answers, with no stream event; the other browser's page gets
// at most one event for it; neither asks for any region twice.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { runCli, phone, serveForFile } = require('./helpers');

const app = serveForFile('live', {
  async seed(dataDir) {
    await runCli(dataDir, ['init']);
    await runCli(dataDir, ['add', 'expense', '3', '--note', 'Tea', '--account', 'Cash']);
  },
});

// A page at `address` whose stream events and requests are counted (window.brellowEvents, and
// the requests in `requests`, static files and the stream left out).
async function countingPage(address) {
  const context = await phone(app.browser);
  await context.addInitScript(() => {
    window.brellowEvents = [];
    const Real = window.EventSource;
    window.EventSource = function (url, options) {
      const source = new Real(url, options);
      source.addEventListener('changed', (e) => window.brellowEvents.push(e.data));
      return source;
    };
    window.EventSource.prototype = Real.prototype;
  });
  const page = await context.newPage();
  const requests = [];
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (url.pathname.startsWith('/static/') || url.pathname === '/events') return;
    requests.push(r.method() + ' ' + url.pathname + url.search);
  });
  await page.goto(app.server.url + address);
  const main = page.getByRole('main', { name: 'Balance' });
  await main.getByRole('list').first().waitFor();
  // The new browser's first page: its own model comes with its stream, which catches up once.
  await page.waitForFunction(() => window.brellowEvents.length > 0);
  await page.waitForTimeout(1000);
  return { context, page, main, requests };
}

function duplicateGets(requests) {
  const gets = requests.filter((r) => r.startsWith('GET '));
  return gets.filter((r, i) => gets.indexOf(r) !== i);
}

let a;
let b;

// Runs `act` on page A, waits until both pages show `shown`, then for the other's notice of the
// store (about a second) and checks the counts.
async function measured(what, act, shown) {
  for (const p of [a, b]) {
    p.requests.length = 0;
    await p.page.evaluate(() => { window.brellowEvents = []; });
  }
  await act();
  await shown(a.main);
  await shown(b.main);
  await a.page.waitForTimeout(1500);
  const counts = {};
  for (const [name, p] of [['A', a], ['B', b]]) {
    counts[name] = { events: await p.page.evaluate(() => window.brellowEvents), requests: [...p.requests] };
  }
  assert.deepEqual(counts.A.events, [], `${what}: no event to the page that made it ${JSON.stringify(counts)}`);
  assert.ok(counts.B.events.length <= 1, `${what}: at most one event elsewhere ${JSON.stringify(counts)}`);
  assert.deepEqual(duplicateGets(counts.A.requests), [], `${what}: ${JSON.stringify(counts.A.requests)}`);
  assert.deepEqual(duplicateGets(counts.B.requests), [], `${what}: ${JSON.stringify(counts.B.requests)}`);
  return counts;
}

test('a save, an edit and a delete: no event to their own page, one at most to another, no region asked twice', async () => {
  a = await countingPage('/');
  b = await countingPage('/');
  const { page, main } = a;
  const row = (m, name) => m.getByRole('button', { name });

  const saved = await measured('save', async () => {
    await page.getByRole('button', { name: 'New transaction' }).click();
    const sheet = page.getByRole('dialog', { name: 'New Transaction' });
    await sheet.getByRole('button', { name: 'Date: Today' }).waitFor();
    for (const key of ['4', '2']) await sheet.getByRole('group', { name: 'Amount keypad' }).getByRole('button', { name: key, exact: true }).click();
    await sheet.getByText('$42', { exact: true }).waitFor();
    await sheet.getByRole('button', { name: 'Save' }).click();
    await sheet.waitFor({ state: 'detached' });
  }, (m) => row(m, /\$42\.00/).first().waitFor());
  assert.equal(saved.B.events.length, 1, 'the other page hears of the save');

  await measured('edit', async () => {
    await row(main, /\$42\.00/).first().click();
    const sheet = page.getByRole('dialog', { name: 'Edit Transaction' });
    await sheet.getByText('$42', { exact: true }).waitFor();
    await sheet.getByRole('group', { name: 'Amount keypad' }).getByRole('button', { name: '7', exact: true }).click();
    await sheet.getByText('$427', { exact: true }).waitFor();
    await sheet.getByRole('button', { name: 'Save' }).click();
    await sheet.waitFor({ state: 'detached' });
  }, (m) => row(m, /\$427\.00/).first().waitFor());

  await measured('delete', async () => {
    // Swiped to the left, as a finger does, to reveal Delete.
    const item = main.getByRole('listitem').filter({ has: page.getByRole('button', { name: /\$427\.00/ }) }).last();
    const box = await item.boundingBox();
    await page.mouse.move(box.x + box.width - 30, box.y + box.height / 2);
    await page.mouse.down();
    for (let dx = 10; dx <= 120; dx += 10) await page.mouse.move(box.x + box.width - 30 - dx, box.y + box.height / 2);
    await page.mouse.up();
    await item.getByRole('button', { name: 'Delete' }).click();
    const dialog = page.getByRole('dialog', { name: 'Do you want to delete this transaction?' });
    await dialog.getByRole('button', { name: 'Delete Transaction' }).click();
    await dialog.waitFor({ state: 'hidden' });
  }, (m) => row(m, /\$427\.00/).waitFor({ state: 'detached' }));
  assert.equal(JSON.parse(await app.server.cli(['records', 'entries'])).length, 1);
  await a.context.close();
  await b.context.close();
});
