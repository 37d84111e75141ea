// The entry sheet in a real browser: the keypad, saving, opening a stored transaction again,
// transfers through the pickers, the swap rule, notes shown as text, the plus button's menu.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, phone, screenshot } = require('./helpers');

let server;
let browser;
let context;
let page;

before(async () => {
  [server, browser] = await Promise.all([startServer(), launchBrowser()]);
  context = await phone(browser);
  page = await context.newPage();
  await page.goto(server.url + '/');
  await page.getByRole('radio', { name: /Transactions & Accounts/ }).click();
  await page.getByRole('button', { name: 'Get Started' }).click();
  await page.getByRole('button', { name: 'New transaction' }).waitFor();
});

after(async () => {
  if (browser) await browser.close();
  if (server) assert.equal(await server.stop(), 0, 'the server stops cleanly');
});

async function balanceState() {
  return JSON.parse(await server.cli(['state', 'balance']));
}

async function entries() {
  return JSON.parse(await server.cli(['records', 'entries']));
}

async function accounts() {
  return JSON.parse(await server.cli(['records', 'accounts']));
}

// Resolves once the store holds `count` transactions.
async function waitForEntries(count) {
  for (let i = 0; i < 100; i++) {
    const list = await entries();
    if (list.length === count) return list;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('the store never held ' + count + ' transactions');
}

function sheet() {
  return page.getByRole('dialog', { name: /Transaction/ });
}

async function typeKeys(keys) {
  const pad = page.getByRole('group', { name: 'Amount keypad' });
  for (const k of keys) await pad.getByRole('button', { name: k, exact: true }).click();
}

test('a new expense typed on the keypad is saved, then changed', async () => {
  await page.getByRole('button', { name: 'New transaction' }).click();
  const dialog = page.getByRole('dialog', { name: 'New Transaction' });
  await dialog.waitFor();
  await dialog.getByRole('button', { name: 'Date: Today' }).waitFor();
  await typeKeys(['1', '2', '.', '5']);
  await dialog.getByText('$12.5', { exact: true }).waitFor();
  await screenshot(page, 'entry-new-light');
  await dialog.getByRole('button', { name: 'Save' }).click();
  await dialog.waitFor({ state: 'detached' });
  const [saved] = await waitForEntries(1);
  assert.equal(saved.amount, 12.5);

  // Opened again by its id, as a feed row does.
  const status = await page.evaluate(async (id) => {
    const r = await window.fetch('/entry/open', { method: 'POST', body: new URLSearchParams({ id }) });
    return r.status;
  }, saved.id);
  assert.equal(status, 200);
  const edit = page.getByRole('dialog', { name: 'Edit Transaction' });
  await edit.waitFor();
  await edit.getByText('$12.5', { exact: true }).waitFor();
  await typeKeys(['Delete', 'Delete', 'Delete', '7']);
  await edit.getByText('$17', { exact: true }).waitFor();
  await edit.getByRole('button', { name: 'Save' }).click();
  await edit.waitFor({ state: 'detached' });
  for (let i = 0; i < 50 && (await entries())[0].amount !== 17; i++) await new Promise((r) => setTimeout(r, 100));
  const after = await entries();
  assert.equal(after.length, 1);
  assert.equal(after[0].amount, 17);

  // An unknown id is refused with a readable message.
  const refused = await page.evaluate(async () => {
    const r = await window.fetch('/entry/open', { method: 'POST', body: new URLSearchParams({ id: 'nope' }) });
    return [r.status, await r.text()];
  });
  assert.equal(refused[0], 400);
  assert.match(refused[1], /not a transaction/);
});

test('a hardware keyboard types the amount: digits, either decimal mark, Backspace', async () => {
  await page.getByRole('button', { name: 'New transaction' }).click();
  const dialog = page.getByRole('dialog', { name: 'New Transaction' });
  await dialog.getByRole('button', { name: 'Date: Today' }).waitFor();
  for (const [key, shown] of [['3', '$3'], [',', '$3.'], ['2', '$3.2'], ['5', '$3.25'], ['Backspace', '$3.2'],
    ['Backspace', '$3.'], ['.', '$3.'], ['Backspace', '$3'], ['9', '$39']]) {
    await page.keyboard.press(key);
    await dialog.getByText(shown, { exact: true }).waitFor();
  }
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
});

test('a transfer through the pickers moves both balances; choosing the other account swaps them', async () => {
  const before = await accounts();
  assert.equal(before.length, 2);
  await page.getByRole('button', { name: 'New transaction' }).click();
  const dialog = sheet();
  await dialog.waitFor();
  await typeKeys(['3', '0']);
  const [source, destination] = before;
  // The second selector opens the category picker; its Transfer segment lists the accounts.
  await dialog.locator('#entry-controls').getByRole('button').nth(1).click();
  const picker = page.getByRole('dialog', { name: 'Category' });
  await picker.waitFor();
  await screenshot(page, 'entry-category-picker-light');
  await picker.getByRole('tab', { name: 'Transfer' }).click();
  await picker.getByRole('tabpanel').getByRole('button', { name: destination.name }).click();
  await picker.waitFor({ state: 'detached' });
  await dialog.getByRole('button', { name: destination.name }).waitFor();
  // No repetition for a transfer.
  assert.equal(await dialog.getByRole('button', { name: /^Repeat/ }).count(), 0);

  // Choosing the destination as the source swaps the two.
  await dialog.getByRole('button', { name: source.name }).click();
  const accountPicker = page.getByRole('dialog', { name: 'Accounts' });
  await accountPicker.waitFor();
  await screenshot(page, 'entry-account-picker-light');
  await accountPicker.getByRole('button', { name: destination.name }).click();
  await accountPicker.waitFor({ state: 'detached' });
  const names = await dialog.locator('.selector-label').allTextContents();
  assert.deepEqual(names, [destination.name, source.name]);

  await dialog.getByRole('button', { name: 'Save' }).click();
  await dialog.waitFor({ state: 'detached' });
  await waitForEntries(3);
  const now = await accounts();
  const byName = Object.fromEntries(now.map((a) => [a.name, a.balance]));
  const was = Object.fromEntries(before.map((a) => [a.name, a.balance]));
  assert.equal(byName[destination.name], was[destination.name] - 30);
  assert.equal(byName[source.name], was[source.name] + 30);
});

test('a note is shown as text, never as markup', async () => {
  await page.getByRole('button', { name: 'New transaction' }).click();
  const dialog = sheet();
  await dialog.waitFor();
  await dialog.getByRole('button', { name: 'Note' }).click();
  const field = dialog.getByRole('textbox', { name: 'Note' });
  await field.fill('<script>alert(1)</script>');
  await field.press('Enter');
  await dialog.getByText('<script>alert(1)</script>', { exact: true }).waitFor();
  assert.equal(await dialog.locator('script').count(), 0);
  await dialog.getByRole('button', { name: 'Close' }).click();
  await dialog.waitFor({ state: 'detached' });
});

test('the date sheet and the currency menu', async () => {
  await page.getByRole('button', { name: 'New transaction' }).click();
  const dialog = sheet();
  await dialog.waitFor();
  await dialog.getByRole('button', { name: 'Date: Today' }).click();
  const dates = page.getByRole('dialog', { name: 'Date' });
  await dates.waitFor();
  await screenshot(page, 'entry-date-light');
  await dates.getByLabel('Date').fill('2024-03-05');
  await dates.waitFor({ state: 'detached' });
  await dialog.getByRole('button', { name: 'Date: Mar 5, 2024' }).waitFor();

  await dialog.locator('#amount-button').click({ button: 'right' });
  const menu = page.getByRole('menu', { name: 'Currencies' });
  await menu.waitFor();
  await menu.getByRole('menuitem', { name: 'New Currency' }).click();
  const currencies = page.getByRole('dialog', { name: 'New Currency' });
  await currencies.waitFor();
  await currencies.getByRole('searchbox', { name: 'Search currencies' }).fill('euro');
  await currencies.getByRole('button', { name: /EUR/ }).click();
  await currencies.waitFor({ state: 'detached' });
  // With two currencies, a tap on the amount switches to the next one.
  await dialog.locator('#amount-button').click();
  await dialog.getByText('€0', { exact: true }).waitFor();
  await dialog.locator('#amount-button').click({ button: 'right' });
  // The added currency comes last until the currencies load again.
  assert.deepEqual(await menu.getByRole('menuitemradio').allTextContents().then((t) => t.map((s) => s.trim())),
    ['USD', 'EUR']);
  assert.equal(await menu.getByRole('menuitemradio', { name: 'EUR' }).getAttribute('aria-checked'), 'true');
  await screenshot(page, 'entry-currency-menu-light');
  await page.keyboard.press('Escape');
  await dialog.getByRole('button', { name: 'Close' }).click();
  await dialog.waitFor({ state: 'detached' });
});

test('the plus button: a secondary click shows the types; Income opens an income', async () => {
  await page.getByRole('button', { name: 'New transaction' }).click({ button: 'right' });
  const items = page.getByRole('menuitem');
  assert.deepEqual(await items.allTextContents().then((t) => t.map((s) => s.trim())), ['Expense', 'Income', 'Transfer']);
  await page.getByRole('menuitem', { name: 'Income' }).click();
  const dialog = sheet();
  await dialog.waitFor();
  await dialog.getByRole('button', { name: 'Salary' }).waitFor();
  await dialog.getByRole('button', { name: 'Close' }).click();
  await dialog.waitFor({ state: 'detached' });
});

test('dark screenshots', async () => {
  const dark = await phone(browser, 'dark');
  const p = await dark.newPage();
  await p.goto(server.url + '/');
  await p.getByRole('button', { name: 'New transaction' }).click();
  await p.getByRole('dialog', { name: 'New Transaction' }).waitFor();
  await p.getByRole('group', { name: 'Amount keypad' }).getByRole('button', { name: '4', exact: true }).click();
  await screenshot(p, 'entry-new-dark');
  await p.locator('#entry-controls').getByRole('button').nth(1).click();
  const picker = p.getByRole('dialog', { name: 'Category' });
  await picker.waitFor();
  await screenshot(p, 'entry-category-picker-dark');
  await picker.getByRole('button', { name: 'Cancel' }).click();
  await picker.waitFor({ state: 'detached' });
  await p.locator('#entry-controls').getByRole('button').first().click();
  const accountsSheet = p.getByRole('dialog', { name: 'Accounts' });
  await accountsSheet.waitFor();
  await screenshot(p, 'entry-account-picker-dark');
  await accountsSheet.getByRole('button', { name: 'Cancel' }).click();
  await accountsSheet.waitFor({ state: 'detached' });
  await p.getByRole('button', { name: /^Date: / }).click();
  const dates = p.getByRole('dialog', { name: 'Date' });
  await dates.waitFor();
  await screenshot(p, 'entry-date-dark');
  await dates.getByRole('button', { name: 'Cancel' }).click();
  await dates.waitFor({ state: 'detached' });
  await p.locator('#amount-button').click({ button: 'right' });
  await p.getByRole('menu', { name: 'Currencies' }).waitFor();
  await screenshot(p, 'entry-currency-menu-dark');
  await dark.close();
});
