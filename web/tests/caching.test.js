// What the browser keeps: the static files under their hashed names for good (a second page asks
// the network for none of them), and whole pages in the back/forward cache, whose event stream
// catches up on return with what changed meanwhile. The server's clock starts on 15 March 2026
// at noon (UTC).
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { phone, runCli, serveForFile, transactionsFile } = require('./helpers');

const app = serveForFile('caching', {
  faketime: '@2026-03-15 12:00:00',
  browser: { backForwardCache: true },
  async seed(dataDir) {
    await runCli(dataDir, ['init']);
    await runCli(dataDir, ['import', transactionsFile(dataDir, ['2026/03/10,💳,Bank Account,🏡,Home,Rent,700.0,USD,expense,'])]);
    await runCli(dataDir, ['prefs', 'set', 'reviewTimestamp', '2026-03-01', '--type', 'date']);
  },
});

// The static files the page has loaded, with the bytes each took from the network (0: from the
// browser's cache, without asking the server).
function staticFiles(page) {
  return page.evaluate(() => performance.getEntriesByType('resource')
    .filter((e) => new URL(e.name).pathname.startsWith('/static/'))
    .map((e) => ({ path: new URL(e.name).pathname, fromNetwork: e.transferSize })));
}

const balance = (page) => page.getByRole('main', { name: 'Balance' });
const settings = (page) => page.getByRole('main', { name: 'Settings' });

test('a page loads one style sheet and one script, and later pages ask the network for no static file', async () => {
  const context = await phone(app.browser);
  const page = await context.newPage();
  await page.goto(app.server.url + '/');
  await balance(page).getByRole('list').first().waitFor();
  const first = await staticFiles(page);
  assert.deepEqual(first.filter((f) => /\.(css|js)$/.test(f.path)).map((f) => f.path.replace(/\.[0-9a-f]{8}\./, '.HASH.')),
    ['/static/css/bundle.HASH.css', '/static/js/bundle.HASH.js']);

  await page.goto(app.server.url + '/settings');
  await settings(page).waitFor();
  const second = await staticFiles(page);
  assert.ok(second.length >= 2, JSON.stringify(second));
  assert.deepEqual(second.filter((f) => f.fromNetwork > 0), [], 'a second page fetches or revalidates none');

  await page.reload();
  await settings(page).waitFor();
  assert.deepEqual((await staticFiles(page)).filter((f) => f.fromNetwork > 0), [], 'nor does a reload');
  await context.close();
});

test('a page comes back from the back/forward cache, tells the server it is shown, and its new stream catches up from its last event', async () => {
  const context = await phone(app.browser);
  const page = await context.newPage();
  const streams = [];
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (url.pathname === '/events') streams.push(url.searchParams.get('since'));
  });
  await page.addInitScript(() => {
    window.shown = [];
    window.addEventListener('pageshow', (e) => window.shown.push(e.persisted));
  });
  await page.goto(app.server.url + '/');
  const main = balance(page);
  await main.getByRole('list').first().waitFor();
  // An event while the page is open: the page then stands past where it was drawn.
  await app.server.cli(['add', 'income', '42', '--note', 'Bonus', '--date', '2026-03-15T09:00']);
  await main.getByRole('button', { name: 'Bonus $42.00' }).waitFor({ timeout: 10000 });
  await page.evaluate(() => {
    window.stayed = true;
    window.fabRefreshes = 0;
    document.addEventListener('htmx:afterRequest', (e) => {
      if (e.detail.pathInfo && e.detail.pathInfo.requestPath === '/fragments/showFAB') window.fabRefreshes++;
    });
  });
  const fab = page.getByRole('button', { name: 'New transaction' });
  assert.ok(await fab.isVisible());

  // The settings screen hides the floating button; the balance screen brings it back each time it
  // appears, as it does when it is shown again.
  await page.goto(app.server.url + '/settings');
  await settings(page).waitFor();
  assert.equal(await fab.count(), 0);
  await app.server.cli(['add', 'income', '5', '--note', 'Refund', '--date', '2026-03-15T10:00']);
  // A page from the back/forward cache fires no load event.
  await page.goBack({ waitUntil: 'commit' });
  await page.waitForFunction(() => window.shown.length === 2 || document.readyState === 'complete');
  const reasons = await page.evaluate(() => JSON.stringify(performance.getEntriesByType('navigation')[0].notRestoredReasons));
  assert.deepEqual(await page.evaluate(() => window.shown), [false, true], 'restored, not loaded again: ' + reasons);
  assert.equal(await page.evaluate(() => window.stayed), true);
  await main.getByRole('button', { name: 'Refund $5.00' }).waitFor({ timeout: 10000 });
  assert.ok(await main.getByRole('button', { name: 'Bonus $42.00' }).isVisible());
  await page.waitForFunction(() => window.fabRefreshes > 0);
  assert.ok(await fab.isVisible(), 'the floating button is back');

  // The balance page's stream, the settings page's, and the balance page's again, from the event
  // the page had last rather than from where it was drawn.
  assert.equal(streams.length, 3, JSON.stringify(streams));
  assert.notEqual(streams[2], streams[0]);
  assert.match(streams[2], /^\d+-\d+$/);
  await context.close();
});
