// The currency screens in a real browser: adding from the picker, making a currency main, a
// custom rate that changes the balance card, the short symbol's preview and removing.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { runCli, screenshot, serveForFile } = require('./helpers');

const app = serveForFile('currencies', {
  async seed(dataDir) {
    await runCli(dataDir, ['init']);
    await runCli(dataDir, ['add', 'expense', '10', '--account', 'Cash', '--category', 'Coffee']);
  },
});

const open = app.open;

async function addFromPicker(page, search, row) {
  await page.getByRole('button', { name: 'New Currency' }).click();
  const picker = page.getByRole('dialog', { name: 'New Currency' });
  await picker.getByRole('searchbox', { name: 'Search currencies' }).fill(search);
  await picker.getByRole('button', { name: row }).click();
  await picker.waitFor({ state: 'detached' });
}

async function balanceCard(page) {
  await page.goto(app.server.url + '/');
  return page.getByRole('main').locator('.stats-amount').first().textContent();
}

test('add a currency, make it main, a custom rate moves the balance card, the short symbol, remove', async () => {
  const { context, page } = await open('/currencies');
  const selected = page.getByRole('list', { name: 'Selected Currencies' });
  await selected.getByRole('button', { name: /^USD US Dollar Main$/ }).waitFor();
  await page.getByText('When adding a new transaction, tap on the amount').waitFor();

  await addFromPicker(page, 'dol', 'CAD Canadian Dollar');
  await addFromPicker(page, 'EUR', 'EUR Euro');

  // The euro becomes main with a rate of 2, then 4: the card follows.
  await selected.getByRole('button', { name: 'EUR Euro' }).click();
  const sheet = page.getByRole('dialog', { name: 'Euro' });
  await sheet.getByRole('switch', { name: 'Automatic Updates' }).uncheck();
  const rate = sheet.getByRole('textbox', { name: 'Custom Rate' });
  await rate.fill('2');
  await rate.press('Tab');
  await sheet.getByText('Set a custom exchange rate relative to USD.').waitFor();
  await sheet.getByRole('button', { name: 'Set as Main Currency' }).click();
  await sheet.getByText('This is your main currency.', { exact: false }).waitFor();
  await selected.getByRole('button', { name: 'EUR Euro Main' }).waitFor();
  await screenshot(page, 'currencies-detail-light');

  // A rate that is no number is refused in the sheet and changes nothing.
  await rate.fill('abc');
  await rate.press('Tab');
  await sheet.getByRole('alert').getByText('A rate is a number above 0').waitFor();
  await sheet.getByRole('button', { name: 'Done' }).click();

  assert.match(await balanceCard(page), /€\s?-?20\.00|-€20\.00/);
  await page.goto(app.server.url + '/currencies');
  await selected.getByRole('button', { name: 'EUR Euro Main' }).click();
  await rate.fill('4');
  await rate.press('Tab');
  await sheet.getByRole('textbox', { name: 'Custom Rate' }).and(page.locator('[value="4"]')).waitFor();
  assert.match(await balanceCard(page), /-€40\.00/);

  // The short symbol switches the preview between the standard and the narrow symbol.
  await page.goto(app.server.url + '/currencies');
  await selected.getByRole('button', { name: 'CAD Canadian Dollar' }).click();
  const cad = page.getByRole('dialog', { name: 'Canadian Dollar' });
  const preview = cad.getByRole('group', { name: 'Preview' });
  assert.match(await preview.textContent(), /CA\$1,234\.56/);
  await cad.getByRole('switch', { name: 'Short Symbol' }).check();
  await preview.getByText(/^\$1,234\.56$/).waitFor();
  await cad.getByRole('button', { name: 'Done' }).click();
  // The sheet covers the list until it has gone: a finger reaches the row only then.
  await cad.waitFor({ state: 'detached' });

  // Removing takes the currency out of the list and back into the picker.
  const cadRow = selected.getByRole('listitem').filter({ hasText: 'CAD' });
  await cadRow.getByRole('button', { name: 'Delete Canadian Dollar' }).dispatchEvent('click');
  await cadRow.waitFor({ state: 'detached' });
  await screenshot(page, 'currencies-light');
  await page.getByRole('button', { name: 'New Currency' }).click();
  await page.getByRole('dialog', { name: 'New Currency' }).getByRole('button', { name: 'CAD Canadian Dollar' }).waitFor();
  await context.close();

  const dark = await open('/currencies', 'dark');
  await screenshot(dark.page, 'currencies-dark');
  await dark.page.getByRole('list', { name: 'Selected Currencies' }).getByRole('button', { name: 'EUR Euro Main' }).click();
  await dark.page.getByRole('dialog', { name: 'Euro' }).getByRole('textbox', { name: 'Custom Rate' }).waitFor();
  await screenshot(dark.page, 'currencies-detail-dark');
  await dark.context.close();
});
