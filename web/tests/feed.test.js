// The balance feed's paging and live refresh in a real browser: each page appends its rows to the
// ones shown, a day that a page cut goes on in place, and a change from elsewhere keeps the rows
// loaded and sends only what it touched. The server's clock starts on 15 March 2026 at noon (UTC).
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { runCli, screenshot, serveForFile, transactionsFile, serverOnly } = require('./helpers');

const DAYS = 12;
const PER_DAY = 7;

// Seven expenses of $1 to $7 on each of the twelve days before today: pages of 20 end inside days.
function seedRows() {
  const rows = [];
  for (let d = 1; d <= DAYS; d++) {
    const date = new Date(Date.UTC(2026, 2, 15 - d)).toISOString().slice(0, 10).replace(/-/g, '/');
    for (let i = 1; i <= PER_DAY; i++) rows.push(`${date},💳,Bank Account,🏡,Home,Day ${d} item ${i},${i}.0,USD,expense,`);
  }
  return rows;
}

const app = serveForFile('feed', {
  faketime: '@2026-03-15 12:00:00',
  async seed(dataDir) {
    await runCli(dataDir, ['init']);
    await runCli(dataDir, ['import', transactionsFile(dataDir, seedRows())]);
    await runCli(dataDir, ['prefs', 'set', 'reviewTimestamp', '2026-03-01', '--type', 'date']);
  },
});

// Marks every row element shown now, so that later checks can tell the same element from a copy.
function markRows(page) {
  return page.evaluate(() => {
    const rows = document.querySelectorAll('main li');
    rows.forEach((row, i) => { row.seenAs = i; });
    return rows.length;
  });
}

// The marked rows that are still the first rows of the feed, in their order.
function keptRows(page) {
  return page.evaluate(() => {
    const rows = Array.from(document.querySelectorAll('main li'));
    let kept = 0;
    while (kept < rows.length && rows[kept].seenAs === kept) kept++;
    return kept;
  });
}

async function nextPage(page, main, count) {
  await main.getByRole('status', { name: 'Loading more transactions' }).scrollIntoViewIfNeeded();
  await page.waitForFunction((n) => document.querySelectorAll('main li').length > n, count);
  return page.evaluate(() => document.querySelectorAll('main li').length);
}

test('each page appends its rows to the same row elements, and a day cut by a page goes on in place', async () => {
  const { context, page } = await app.open('/');
  const main = page.getByRole('main', { name: 'Balance' });
  await main.getByRole('list').first().waitFor();
  let count = await markRows(page);
  assert.equal(count, 20);
  for (let n = 2; n <= 4; n++) {
    const now = await nextPage(page, main, count);
    assert.equal(now, 20 * n, 'one page more');
    assert.equal(await keptRows(page), count, 'the rows shown before are the same elements, in their order');
    count = await markRows(page);
  }
  // Every day once, with all its rows and the total of all of them: $28 for $1 to $7.
  const days = main.getByRole('region');
  assert.equal(await days.count(), Math.ceil(80 / PER_DAY));
  for (const name of ['Thursday, Mar 12', 'Wednesday, Mar 11', 'Saturday, Mar 7']) {
    const day = main.getByRole('region', { name: new RegExp('^' + name) });
    assert.equal(await day.count(), 1, name);
    assert.equal(await day.getByRole('listitem').count(), PER_DAY, name);
    assert.equal(await day.getByRole('heading').innerText().then((t) => t.replace(/\s+/g, ' ')), name + ' $28.00');
  }
  await main.getByRole('region', { name: /^Thursday, Mar 12/ }).getByRole('listitem').nth(4).scrollIntoViewIfNeeded();
  await screenshot(page, 'feed-paged-light');
  await context.close();
});

test('screenshot of a day continued by the next page, in the dark', async () => {
  const { context, page } = await app.open('/', 'dark');
  const main = page.getByRole('main', { name: 'Balance' });
  await main.getByRole('list').first().waitFor();
  await nextPage(page, main, 20);
  await main.getByRole('region', { name: /^Thursday, Mar 12/ }).getByRole('listitem').nth(4).scrollIntoViewIfNeeded();
  await screenshot(page, 'feed-paged-dark');
  await context.close();
});

test('a change from the command line keeps the rows loaded and sends only the days it touched', { skip: serverOnly('the server watches its store for the command line\'s changes') }, async () => {
  const { context, page } = await app.open('/');
  const main = page.getByRole('main', { name: 'Balance' });
  await main.getByRole('list').first().waitFor();
  let count = 20;
  for (let n = 2; n <= 3; n++) count = await nextPage(page, main, count);
  assert.equal(count, 60);
  await markRows(page);
  const lastShown = (await main.getByRole('listitem').last().innerText()).match(/Day \d+ item \d/)[0];
  const answers = [];
  page.on('response', async (r) => {
    if (r.url().endsWith('/balance/feed')) answers.push(await r.text());
  });

  await app.server.cli(['add', 'income', '42', '--note', 'Bonus', '--date', '2026-03-15T09:00']);
  await main.getByRole('region', { name: /^Today/ }).getByRole('button', { name: 'Bonus $42.00' }).waitFor({ timeout: 10000 });
  // The feed holds as many transactions as before: the new one on top, the oldest shown one gone.
  await main.getByText(lastShown, { exact: true }).waitFor({ state: 'detached' });
  assert.equal(await main.getByRole('listitem').count(), 60);
  // Below the new day, the rows of the eight untouched days are the same elements.
  const same = await page.evaluate((n) => Array.from(document.querySelectorAll('main li')).slice(1, 1 + n)
    .every((row, i) => row.seenAs === i), 8 * PER_DAY);
  assert.ok(same, 'the untouched days keep their elements');
  const sent = answers.reduce((n, body) => n + (body.match(/data-entry-row/g) || []).length, 0);
  assert.ok(sent > 0 && sent <= PER_DAY + 1, `only the touched days were sent (${sent} rows)`);
  await context.close();
});
