// The insights screen as the home screen (accounts switched off): the ring and its card, the
// budget line, the top categories, the 1M / 1Y buttons with their address, and the slider. The
// server's clock starts on 15 March 2026 at noon (UTC).
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { runCli, phone, screenshot, serveForFile } = require('./helpers');

const app = serveForFile('insights', {
  faketime: '@2026-03-15 12:00:00',
  async seed(dataDir) {
    await runCli(dataDir, ['init']);
    await runCli(dataDir, ['prefs', 'set', 'useAccounts', 'false', '--type', 'bool']);
    await runCli(dataDir, ['budget', 'set', '100']);
    await runCli(dataDir, ['budget', 'category', 'Groceries', '50']);
    await runCli(dataDir, ['add', 'expense', '30', '--category', 'Groceries', '--no-account', '--date', '2026-03-10']);
    await runCli(dataDir, ['add', 'expense', '10', '--category', 'Coffee', '--no-account', '--date', '2026-03-11']);
    await runCli(dataDir, ['add', 'expense', '5', '--category', 'Coffee', '--no-account', '--date', '2026-02-11']);
    await runCli(dataDir, ['add', 'income', '100', '--category', 'Salary', '--no-account', '--date', '2026-03-01']);
    await runCli(dataDir, ['add', 'income', '90', '--category', 'Salary', '--no-account', '--date', '2026-02-01']);
  },
});

async function open(colorScheme = 'light', address = '/') {
  const context = await phone(app.browser, colorScheme);
  const page = await context.newPage();
  await page.goto(app.server.url + address);
  const main = page.getByRole('main', { name: 'Insights' });
  await main.getByRole('list').waitFor();
  return { context, page, main };
}

test('the month shows its ring, budget line and top categories', async () => {
  const { context, page, main } = await open();
  const ring = main.getByRole('img', { name: /^Categories in March:/ });
  const label = await ring.getAttribute('aria-label');
  assert.match(label, /red \$40\.00/);
  assert.match(label, /budget left \$60\.00/);
  assert.equal(await main.getByRole('link', { name: '$60.00 left' }).getAttribute('href'), '/budget');
  const rows = await main.getByRole('listitem').allInnerTexts();
  assert.deepEqual(rows.map((r) => r.replace(/\s+/g, ' ').trim()), ['🛒 Groceries 1 $30', '☕ Coffee 1 $10']);
  assert.ok(await page.getByRole('link', { name: 'All transactions of the period' }).isVisible());
  await screenshot(page, 'insights-month-light');
  await context.close();
  const dark = await open('dark');
  await screenshot(dark.page, 'insights-month-dark');
  await dark.context.close();
});

test('1Y shows the bars, keeps its address on reload, and the arrow key picks the month before', async () => {
  const { context, page, main } = await open();
  await page.getByRole('button', { name: '1Y' }).click();
  await page.waitForURL(/period=yearly/);
  const bars = main.getByRole('img', { name: /^Months of 2026:/ });
  assert.match(await bars.getAttribute('aria-label'), /February \$5\.00, March \$40\.00.*monthly budget \$100\.00/);
  await screenshot(page, 'insights-year-light');
  await page.reload();
  await page.getByRole('main', { name: 'Insights' }).getByRole('img', { name: /^Months of 2026:/ }).waitFor();
  await page.getByRole('button', { name: '1M' }).click();
  await page.waitForURL(/period=monthly/);
  // The month's screen is drawn (the address moves a moment before).
  await page.getByRole('button', { name: '1M', pressed: true }).waitFor();
  await page.getByRole('group', { name: 'Months' }).press('ArrowLeft');
  await page.getByRole('img', { name: /^Categories in February:/ }).waitFor();
  const state = await (await page.request.get(app.server.url + '/api/state/monthly')).json();
  assert.equal(state.index, -1);
  await context.close();
});

test('a swipe picks the month before; a category row opens its list with the budget line; no transfers', async () => {
  const { context, page, main } = await open();
  const slider = page.getByRole('group', { name: 'Months' });
  const box = await slider.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(-box.width, 0);
  await page.getByRole('img', { name: /^Categories in February:/ }).waitFor();
  await main.getByRole('link', { name: /Coffee 1 \$5/ }).waitFor();
  assert.equal(await main.getByRole('link', { name: /Groceries/ }).count(), 0);

  await page.mouse.wheel(box.width, 0);
  await page.getByRole('img', { name: /^Categories in March:/ }).waitFor();
  await main.getByRole('link', { name: /Groceries 1 \$30/ }).click();
  await page.waitForURL(/\/entries\?category=/);
  const list = page.getByRole('main', { name: 'Groceries' });
  // The list's builder reads an unset coins preference as off.
  await list.getByText('$20 left').waitFor();
  await list.getByRole('button', { name: /^Groceries/ }).first().waitFor();

  // Without accounts the plus button offers no transfer.
  await page.getByRole('button', { name: 'New transaction' }).click({ button: 'right' });
  const types = page.getByRole('menu', { name: 'New transaction of a type' });
  await types.getByRole('menuitem', { name: 'Income' }).waitFor();
  assert.deepEqual(await types.getByRole('menuitem').allTextContents().then((t) => t.map((s) => s.trim())), [
    'Expense',
    'Income',
  ]);
  await context.close();
});

test('switching the metric keeps the chosen month: a redrawn slider reports no scroll of its own', async () => {
  const { context, page, main } = await open();
  const chosen = [];
  page.on('request', (r) => { if (r.url().endsWith('/insights/index')) chosen.push(r.postData()); });
  // Two stream events close together redraw the screen twice: each switch's redraw is followed
  // at once by another one, asked for as soon as the first has landed.
  await page.evaluate(() => {
    document.addEventListener('htmx:load', (e) => {
      if (e.detail.elt.id !== 'home' || !window.redrawTwice) return;
      window.redrawTwice = false;
      window.htmx.ajax('GET', e.detail.elt.getAttribute('hx-get'), { source: '#home', target: '#home', swap: 'outerHTML' });
    });
  });
  const metric = page.getByRole('group', { name: 'Metric' });
  for (let i = 0; i < 8; i++) {
    const name = i % 2 ? 'Expense' : 'Income';
    await page.evaluate(() => { window.redrawTwice = true; });
    await metric.getByRole('button', { name }).click();
    await metric.getByRole('button', { name, pressed: true }).waitFor();
    await page.waitForFunction(() => !window.redrawTwice);
    await page.waitForTimeout(i * 25);
  }
  await page.waitForTimeout(400);
  assert.deepEqual(chosen, [], 'no month was chosen');
  const state = await (await page.request.get(app.server.url + '/api/state/monthly')).json();
  assert.equal(state.index, 0);
  // The slider shows the month it reports.
  await main.getByRole('img', { name: /^Categories in March: .*red \$40\.00/ }).waitFor();
  const slider = page.getByRole('group', { name: 'Months' });
  assert.equal(await slider.getAttribute('data-index'), '0');
  assert.ok(await slider.evaluate((s) => {
    const card = s.querySelector('[data-card-id="0"]');
    return Math.abs(card.offsetLeft - s.offsetLeft - s.scrollLeft) < 2;
  }), 'the current month is the card in view');
  await context.close();
});
