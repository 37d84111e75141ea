// What the browser keeps: the static files under their hashed names for good (a second page asks
// the network for none of them). The server's clock starts on 15 March 2026 at noon (UTC).
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { phone, runCli, serveForFile, transactionsFile } = require('./helpers');

const app = serveForFile('caching', {
  faketime: '@2026-03-15 12:00:00',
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
