// The balance screen in a real browser: card, chart, periods, feed and paging, the account
// picker, deleting a transaction, live updates and the empty state. The server's clock starts
// on 15 March 2026 at noon (UTC).
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startServer, runCli, launchBrowser, phone, screenshot } = require('./helpers');

const NOW = '@2026-03-15 12:00:00';
const ITEMS = 125;

let server;
let browser;

// 125 expenses of $2 from the bank account, one a day back from yesterday ("Item 001" is the
// newest), and a $100 paycheck into the cash today.
function seedFile(dir) {
  const lines = ['Date,Source Icon,Source Name,Destination Icon,Destination Name,Note,Amount,Currency,Type,Recurring'];
  lines.push('2026/03/15,💵,Cash,💼,Salary,Paycheck,100.0,USD,income,');
  const day = Date.UTC(2026, 2, 14);
  for (let i = 1; i <= ITEMS; i++) {
    const d = new Date(day - (i - 1) * 86400000);
    const date = `${d.getUTCFullYear()}/${String(d.getUTCMonth() + 1).padStart(2, '0')}/${String(d.getUTCDate()).padStart(2, '0')}`;
    lines.push(`${date},💳,Bank Account,🏡,Home,Item ${String(i).padStart(3, '0')},2.0,USD,expense,`);
  }
  const file = path.join(dir, 'seed.csv');
  fs.writeFileSync(file, lines.join('\n') + '\n');
  return file;
}

before(async () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'brellow-balance-'));
  await runCli(dataDir, ['init']);
  await runCli(dataDir, ['account', 'add', 'Savings Account', '--icon', '🏦']);
  await runCli(dataDir, ['import', seedFile(dataDir)]);
  // The feedback banner has a test of its own; here it would only push the feed down.
  await runCli(dataDir, ['prefs', 'set', 'reviewTimestamp', '2026-03-01', '--type', 'date']);
  [server, browser] = await Promise.all([startServer({ dataDir, faketime: NOW }), launchBrowser()]);
});

after(async () => {
  if (browser) await browser.close();
  if (server) assert.equal(await server.stop(), 0);
});

async function open(colorScheme = 'light') {
  const context = await phone(browser, colorScheme);
  const page = await context.newPage();
  await page.goto(server.url + '/');
  const main = page.getByRole('main', { name: 'Balance' });
  await main.getByRole('list').first().waitFor();
  return { context, page, main };
}

// The transaction names of the feed's rows, in order.
async function rowNames(main) {
  const texts = await main.getByRole('listitem').allInnerTexts();
  return texts.map((t) => (t.match(/Item \d{3}|Paycheck|Bonus/) || ['?'])[0]);
}

test('card, chart, period buttons and the feed', async () => {
  const { context, page, main } = await open();
  // 100 − 125 × 2 over the accounts.
  await main.getByText('-$150.00', { exact: true }).waitFor();
  const chart = main.getByRole('img', { name: /^Balance chart for the past month:/ });
  const label = await chart.getAttribute('aria-label');
  // The month holds today and the 29 days before it: the paycheck and 29 expenses.
  assert.match(label, /starts at \$0\.00, ends at \$42\.00, lowest -\$58\.00, highest \$42\.00/);

  const [day1, day2] = [main.getByRole('region', { name: /^Today/ }), main.getByRole('region', { name: /^Yesterday/ })];
  assert.equal(await day1.getByRole('heading').innerText().then((t) => t.replace(/\s+/g, ' ')), 'Today $100.00');
  assert.equal(await day2.getByRole('heading').innerText().then((t) => t.replace(/\s+/g, ' ')), 'Yesterday $2.00');
  await day1.getByRole('button', { name: 'Paycheck $100.00' }).waitFor();
  await day2.getByRole('button', { name: 'Item 001 $2.00' }).waitFor();
  assert.equal(await day1.getByRole('listitem').getByRole('button', { name: 'Delete' }).count(), 1);
  await screenshot(page, 'balance-light');

  const periods = main.getByRole('group', { name: 'Chart period' });
  assert.deepEqual(await periods.getByRole('button').allInnerTexts(), ['1W', '1M', '1Q', '1Y', 'All']);
  assert.equal(await periods.getByRole('button', { name: '1M' }).getAttribute('aria-pressed'), 'true');
  await periods.getByRole('button', { name: '1W' }).click();
  await main.getByRole('button', { name: '1W', pressed: true }).waitFor();
  assert.equal(await main.getByRole('button', { name: '1M' }).getAttribute('aria-pressed'), 'false');
  await main.getByRole('img', { name: /^Balance chart for the past week:/ }).waitFor();
  assert.equal(JSON.parse(await server.cli(['prefs', 'get', 'period'])), 'weekly');
  // Over all time the change line is hidden from sight and from assistive technology.
  await main.getByRole('button', { name: 'All', exact: true }).click();
  await main.getByRole('img', { name: /^Balance chart for all time:/ }).waitFor();
  assert.equal(await main.getByRole('img', { name: /^(Up|Down) / }).count(), 0);
  await main.getByRole('button', { name: '1M' }).click();
  await main.getByRole('img', { name: 'Up $42.00' }).waitFor();
  await context.close();
});

test('paging shows every transaction once, in order, without moving the page', async () => {
  const { context, page, main } = await open();
  assert.equal((await rowNames(main)).length, 20);
  const end = main.getByRole('status', { name: 'Loading more transactions' });
  const expected = ['Paycheck', ...Array.from({ length: ITEMS }, (_, i) => `Item ${String(i + 1).padStart(3, '0')}`)];
  let count = 20;
  while (count < expected.length) {
    await end.scrollIntoViewIfNeeded();
    const y = await page.evaluate(() => window.scrollY);
    await page.waitForFunction((n) => document.querySelectorAll('main li').length > n, count);
    assert.equal(await page.evaluate(() => window.scrollY), y, 'the page stays where it was');
    count = (await rowNames(main)).length;
  }
  assert.deepEqual(await rowNames(main), expected);
  const state = await page.request.get(server.url + '/api/state/balance').then((r) => r.json());
  assert.equal(state.rowLimit, 140);
  await context.close();
});

test('the account picker narrows the screen to one account', async () => {
  const { context, page, main } = await open();
  const picker = page.getByRole('button', { name: 'Balance', exact: true });
  await picker.click();
  const menu = page.getByRole('menu', { name: 'Accounts' });
  assert.deepEqual((await menu.getByRole('menuitem').allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim()),
    ['All Accounts', '💳 Bank Account', '💵 Cash', '🏦 Savings Account']);
  await page.waitForTimeout(300);
  await screenshot(page, 'balance-picker-light');
  await menu.getByRole('menuitem', { name: 'Cash' }).click();
  await page.getByRole('button', { name: 'Balance Cash' }).waitFor();
  await page.waitForFunction(() => document.querySelectorAll('main li').length === 1);
  assert.deepEqual(await rowNames(main), ['Paycheck']);
  await main.getByText('$100.00', { exact: true }).first().waitFor();
  assert.match(await server.cli(['prefs', 'get', 'selectedAccountId']), /[0-9A-F-]{36}/);

  // A long name is cut to ten characters and a full stop.
  await page.getByRole('button', { name: 'Balance Cash' }).click();
  await menu.getByRole('menuitem', { name: 'Savings Account' }).click();
  await page.getByRole('button', { name: 'Balance Savings Ac.' }).waitFor();
  await page.getByRole('button', { name: 'Balance Savings Ac.' }).click();
  await menu.getByRole('menuitem', { name: 'All Accounts' }).click();
  await page.getByRole('button', { name: 'Balance', exact: true }).waitFor();
  await page.waitForFunction(() => document.querySelectorAll('main li').length >= 20);
  await context.close();
});

test('a swipe reveals Delete, and the confirmation deletes the transaction', async () => {
  const { context, page, main } = await open();
  const opened = [];
  page.on('request', (r) => { if (r.url().endsWith('/entry/open')) opened.push(r.url()); });
  const row = main.getByRole('listitem').filter({ hasText: 'Item 001' });
  const box = await row.boundingBox();
  await page.mouse.move(box.x + box.width - 30, box.y + box.height / 2);
  await page.mouse.down();
  for (let dx = 10; dx <= 120; dx += 10) await page.mouse.move(box.x + box.width - 30 - dx, box.y + box.height / 2);
  await page.mouse.up();
  await page.waitForTimeout(300);
  assert.deepEqual(opened, [], 'a swipe opens no transaction');
  await screenshot(page, 'balance-swiped-light');

  await row.getByRole('button', { name: 'Delete' }).click();
  const dialog = page.getByRole('dialog', { name: 'Do you want to delete this transaction?' });
  await dialog.waitFor();
  await dialog.getByRole('button', { name: 'Delete Transaction' }).waitFor();
  await page.getByRole('button', { name: 'Cancel' }).waitFor();
  await dialog.getByRole('button', { name: 'Delete Transaction' }).click();
  await dialog.waitFor({ state: 'hidden' });
  await main.getByRole('listitem').filter({ hasText: 'Item 001' }).waitFor({ state: 'detached' });
  await main.getByText('-$148.00', { exact: true }).waitFor();
  assert.ok(!(await server.cli(['records', 'entries'])).includes('Item 001'));

  // A malformed or unknown id is refused and changes nothing.
  for (const id of ['nonsense', '00000000-0000-0000-0000-000000000001']) {
    const r = await page.request.post(server.url + '/entry/ask-delete', { form: { id }, headers: { Origin: server.url } });
    assert.equal(r.status(), 400);
  }
  await context.close();
});

test('a transaction added on the command line appears without reloading', async () => {
  const { context, main } = await open();
  await server.cli(['add', 'income', '42', '--note', 'Bonus', '--account', 'Cash', '--date', '2026-03-15T09:00']);
  // Without a reload; the 2-second bound is the shell test's, this one only needs it to come.
  await main.getByRole('region', { name: /^Today/ }).getByRole('button', { name: 'Bonus $42.00' }).waitFor({ timeout: 10000 });
  assert.equal(await main.getByRole('region', { name: /^Today/ }).getByRole('heading').innerText()
    .then((t) => t.replace(/\s+/g, ' ')), 'Today $142.00');
  await context.close();
});

test('screenshots in the dark', async () => {
  const { context, page, main } = await open('dark');
  await screenshot(page, 'balance-dark');
  await page.getByRole('button', { name: 'Balance', exact: true }).click();
  await page.getByRole('menu', { name: 'Accounts' }).waitFor();
  await page.waitForTimeout(300);
  await screenshot(page, 'balance-picker-dark');
  await page.keyboard.press('Escape');
  const row = main.getByRole('listitem').nth(1);
  const box = await row.boundingBox();
  await page.mouse.move(box.x + box.width - 30, box.y + box.height / 2);
  await page.mouse.down();
  for (let dx = 10; dx <= 120; dx += 10) await page.mouse.move(box.x + box.width - 30 - dx, box.y + box.height / 2);
  await page.mouse.up();
  await row.getByRole('button', { name: 'Delete' }).click({ trial: true });
  await screenshot(page, 'balance-swiped-dark');
  await context.close();
});

test('a fresh start with accounts shows the empty balance', async () => {
  const fresh = await startServer();
  try {
    for (const scheme of ['light', 'dark']) {
      const context = await phone(browser, scheme);
      const page = await context.newPage();
      await page.goto(fresh.url + '/');
      if (scheme === 'light') {
        await page.getByRole('radio', { name: /Transactions & Accounts/ }).click();
        await page.getByRole('button', { name: 'Get Started' }).click();
      }
      const main = page.getByRole('main', { name: 'Balance' });
      await main.getByRole('heading', { name: 'No Transactions Yet' }).waitFor();
      await main.getByText('Add your first transaction to start tracking your finances', { exact: true }).waitFor();
      assert.equal(await main.getByRole('list').count(), 0);
      await page.getByRole('button', { name: 'Balance', exact: true }).waitFor();
      await screenshot(page, 'balance-empty-' + scheme);
      await context.close();
    }
  } finally {
    assert.equal(await fresh.stop(), 0);
  }
});
