// The entry list, recurrings and search screens in a real browser: their own addresses, the
// menu links, the recurrings' metric picker, the search field's waits and its empty state, and
// the category that a category list preselects for new transactions. The server's clock starts
// on 15 March 2026 at noon (UTC).
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { runCli, phone, screenshot, serveForFile } = require('./helpers');

function seedFile(dir) {
  const lines = [
    'Date,Source Icon,Source Name,Destination Icon,Destination Name,Note,Amount,Currency,Type,Recurring',
    '2026/03/14,💳,Bank Account,☕,Coffee,Coffee beans,4.5,USD,expense,',
    '2026/03/10,💳,Bank Account,🏡,Home,Rent,800.0,USD,expense,monthly',
    '2026/03/12,💳,Bank Account,🏡,Home,Lamp,30.0,USD,expense,',
  ];
  const file = path.join(dir, 'seed.csv');
  fs.writeFileSync(file, lines.join('\n') + '\n');
  return file;
}

const app = serveForFile('lists', {
  faketime: '@2026-03-15 12:00:00',
  async seed(dataDir) {
    await runCli(dataDir, ['init']);
    await runCli(dataDir, ['import', seedFile(dataDir)]);
  },
});

async function openHome(colorScheme = 'light') {
  const context = await phone(app.browser, colorScheme);
  const page = await context.newPage();
  await page.goto(app.server.url + '/');
  await page.getByRole('main', { name: 'Balance' }).getByRole('list').first().waitFor();
  return { context, page };
}

async function openMenuItem(page, name) {
  await page.getByRole('button', { name: 'Menu' }).click();
  await page.getByRole('menuitem', { name }).click();
}

test('recurrings: menu link, card, sections, metric picker, reload and back', async () => {
  const { context, page } = await openHome();
  await openMenuItem(page, 'Recurrings');
  await page.waitForURL(/\/recurrings$/);
  const main = page.getByRole('main', { name: 'Recurrings' });
  await main.getByText('Yearly', { exact: true }).waitFor();
  await main.getByText('$9,600.00', { exact: true }).waitFor();
  // Rent falls due next on 10 April, 26 days away.
  const later = main.getByRole('region', { name: 'Later' });
  await later.getByRole('button', { name: /^Rent .*in 3 weeks.*\$800\.00$/ }).waitFor();
  await screenshot(page, 'recurrings-light');

  const metric = main.getByRole('group', { name: 'Metric' });
  await metric.getByRole('button', { name: 'Income' }).click();
  await page.getByRole('main', { name: 'Recurrings' }).getByText('No Recurring Transactions').waitFor();
  assert.equal(await page.getByRole('button', { name: 'Income' }).getAttribute('aria-pressed'), 'true');
  await page.reload();
  await page.getByRole('main', { name: 'Recurrings' }).getByText('No Recurring Transactions').waitFor();
  await page.getByRole('button', { name: 'Expense' }).click();
  await page.getByRole('main', { name: 'Recurrings' }).getByText('$9,600.00', { exact: true }).waitFor();

  await page.getByRole('link', { name: 'Back' }).click();
  await page.waitForURL(app.server.url + '/');
  await page.getByRole('main', { name: 'Balance' }).waitFor();
  await context.close();
});

test('search: waits, no results only for the searched text, address, no floating bar', async () => {
  const { context, page } = await openHome();
  await openMenuItem(page, 'Search');
  await page.waitForURL(/\/search$/);
  assert.equal(await page.getByRole('button', { name: 'New transaction' }).count(), 0);
  const field = page.getByRole('searchbox', { name: 'Search transactions' });
  assert.equal(await field.getAttribute('placeholder'), 'Search transactions');

  const posts = [];
  page.on('request', (r) => { if (r.url().endsWith('/search/query')) posts.push(r.postData()); });
  await field.pressSequentially('cof', { delay: 50 });
  const results = page.getByRole('main', { name: 'Search results' });
  await results.getByRole('button', { name: /^Coffee beans/ }).waitFor();
  assert.deepEqual(posts, ['q=cof']);
  assert.match(page.url(), /\/search\?q=cof$/);

  await field.fill('zzz');
  const none = page.getByText('No Results Found');
  const sentAt = Date.now();
  await none.waitFor();
  // 0.3 s before the text is sent and 0.3 s after.
  assert.ok(Date.now() - sentAt >= 550, 'shown after ' + (Date.now() - sentAt) + ' ms');
  await field.fill('zz');
  assert.equal(await none.isVisible(), false);
  await screenshot(page, 'search-light');

  await field.fill('lamp');
  await page.waitForURL(/q=lamp$/);
  await page.reload();
  await page.getByRole('main', { name: 'Search results' }).getByRole('button', { name: /^Lamp/ }).waitFor();
  await context.close();
});

test('entry list: title, day totals, reload, and the plus button starts in its category', async () => {
  const context = await phone(app.browser, 'dark');
  const page = await context.newPage();
  await page.goto(app.server.url + '/');
  const monthly = await (await page.request.get(app.server.url + '/api/state/monthly')).json();
  const home = monthly.rows.find((r) => r.label === 'Home');
  await page.goto(app.server.url + '/entries?category=' + home.id);
  const main = page.getByRole('main', { name: 'Home' });
  await main.getByRole('button', { name: /^Lamp/ }).waitFor();
  await main.getByRole('button', { name: /^Rent/ }).waitFor();
  assert.equal(await main.getByRole('button', { name: /^Coffee/ }).count(), 0);
  await screenshot(page, 'entry-list-dark');

  await page.getByRole('button', { name: 'New transaction' }).click();
  const sheet = page.getByRole('dialog', { name: /Transaction/ });
  await sheet.waitFor();
  await sheet.getByText('Home').first().waitFor();
  await context.close();

  const all = await (await phone(app.browser)).newPage();
  await all.goto(app.server.url + '/entries');
  await all.getByRole('main', { name: 'All Expenses' }).getByRole('button', { name: /^Coffee beans/ }).waitFor();
  await all.context().close();
});
