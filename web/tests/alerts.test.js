// Refused requests in a real browser: whatever the server refuses, and a server that is gone,
// shows the user a message once, in the open sheet or at the top of the page. The server's
// clock starts on 15 March 2026 at noon (UTC).
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { runCli, screenshot, serveForFile, startServer, openPage } = require('./helpers');

const app = serveForFile('alerts', {
  faketime: '@2026-03-15 12:00:00',
  async seed(dataDir) {
    await runCli(dataDir, ['init']);
    await runCli(dataDir, ['add', 'expense', '12', '--category', 'Groceries', '--date', '2026-03-14']);
    await runCli(dataDir, ['prefs', 'set', 'reviewTimestamp', '2026-03-01', '--type', 'date']);
  },
});

// The alerts on the page whose text matches, wherever they are.
async function alertsSaying(page, text) {
  const all = await page.getByRole('alert').allInnerTexts();
  return all.filter((t) => (typeof text === 'string' ? t.trim() === text : text.test(t)));
}

async function openEntrySheet(page) {
  await page.getByRole('button', { name: 'New transaction' }).click();
  const sheet = page.getByRole('dialog', { name: 'New Transaction' });
  await sheet.waitFor();
  return sheet;
}

test('a refused request shows the server\'s words once, in the open sheet or on the page', async () => {
  const { context, page } = await app.open('/');
  await page.getByRole('main', { name: 'Balance' }).getByRole('list').first().waitFor();
  const cases = [
    {
      what: 'a form post the server refuses (400), no sheet open',
      async act() {
        // A period button sending a word the server does not know.
        await page.evaluate(() => document.getElementById('period-weekly').setAttribute('hx-vals', '{"period":"fortnightly"}'));
        await page.getByRole('button', { name: '1W' }).click();
      },
      scope: () => page,
      text: 'Choose one of the chart periods.',
      shot: 'alert-page',
    },
    {
      what: 'a date outside the accepted years in the entry sheet\'s date sheet (its own 400)',
      async act() {
        const sheet = await openEntrySheet(page);
        await sheet.getByRole('button', { name: /^Date:/ }).click();
        // The field's own bounds would stop the form in the page; the server's rule is tested here.
        const field = page.getByRole('dialog', { name: 'Date' }).getByLabel('Date');
        await field.evaluate((input) => input.removeAttribute('min'));
        await field.fill('1800-01-01');
      },
      scope: () => page.getByRole('dialog', { name: 'Date' }),
      text: /^A date lies in the years \d+ to \d+/,
      shot: 'alert-sheet',
    },
    {
      what: 'a body larger than the server takes (413)',
      async act() {
        await page.getByRole('dialog', { name: 'Date' }).getByRole('button', { name: 'Cancel' }).click();
        const sheet = page.getByRole('dialog', { name: 'New Transaction' });
        await sheet.getByRole('button', { name: 'Note' }).click();
        const note = sheet.getByRole('textbox', { name: 'Note' });
        await note.evaluate((field) => field.removeAttribute('maxlength'));
        await note.fill('x'.repeat(40000));
        await note.press('Enter');
      },
      scope: () => page.getByRole('dialog', { name: 'New Transaction' }),
      text: /too large|too long/i,
    },
  ];
  for (const c of cases) {
    await c.act();
    await c.scope().getByRole('alert').filter({ hasText: c.text }).waitFor();
    assert.equal((await alertsSaying(page, c.text)).length, 1, c.what + ': shown once');
    if (c.shot) await screenshot(page, c.shot + '-light');
  }
  await context.close();
});

test('a server that is gone: the next tap says it cannot be reached', async () => {
  const gone = await startServer({ faketime: '@2026-03-15 12:00:00' });
  const { context, page } = await openPage(app.browser, gone.url + '/');
  await page.getByRole('radio', { name: /Transactions & Accounts/ }).click();
  await page.getByRole('button', { name: 'Get Started' }).click();
  const picker = page.getByRole('button', { name: 'Balance', exact: true });
  await picker.waitFor();
  assert.equal(await gone.stop(), 0);
  await page.getByRole('button', { name: 'New transaction' }).click();
  await page.getByRole('alert').filter({ hasText: 'Brellow cannot be reached. Check that it is still running, then try again.' }).waitFor();
  await context.close();
});

test('screenshots of an alert in the dark', async () => {
  const { context, page } = await app.open('/', 'dark');
  await page.getByRole('main', { name: 'Balance' }).getByRole('list').first().waitFor();
  await page.evaluate(() => document.getElementById('period-weekly').setAttribute('hx-vals', '{"period":"fortnightly"}'));
  await page.getByRole('button', { name: '1W' }).click();
  await page.getByRole('alert').filter({ hasText: 'Choose one of the chart periods.' }).waitFor();
  await screenshot(page, 'alert-page-dark');
  const sheet = await openEntrySheet(page);
  await sheet.getByRole('button', { name: /^Date:/ }).click();
  const field = page.getByRole('dialog', { name: 'Date' }).getByLabel('Date');
  await field.evaluate((input) => input.removeAttribute('min'));
  await field.fill('1800-01-01');
  await page.getByRole('dialog', { name: 'Date' }).getByRole('alert').filter({ hasText: /^A date lies/ }).waitFor();
  await screenshot(page, 'alert-sheet-dark');
  await context.close();
});
