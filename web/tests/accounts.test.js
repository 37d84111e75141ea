// The accounts and categories screens in a real browser: adding, renaming, reordering by drag
// and by keyboard, deactivating and deleting with the confirmations, and picking an icon.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { runCli, screenshot, serveForFile } = require('./helpers');

const app = serveForFile('accounts', {
  async seed(dataDir) {
    await runCli(dataDir, ['init']);
    // A regular expense on Cash and a transfer from the bank to Cash: deleting Cash keeps the first
    // and removes both legs of the second.
    await runCli(dataDir, ['add', 'expense', '10', '--account', 'Cash', '--category', 'Coffee']);
    await runCli(dataDir, ['add', 'transfer', '20', '--account', 'Bank Account', '--to', 'Cash']);
  },
});

const open = app.open;

// The names the rows show, top to bottom: the first text of each row's open button that is not
// hidden from assistive technology.
async function labels(list) {
  return list.getByRole('listitem').evaluateAll((items) => items.map((li) => {
    const open = [...li.querySelectorAll('button')].find((b) => !b.hasAttribute('aria-label') && b.querySelector('[aria-hidden]') &&
      !b.querySelector('svg'));
    return open.querySelector('span:not([aria-hidden])').textContent.trim();
  }));
}

async function waitForOrder(list, expected) {
  for (let i = 0; i < 50; i++) {
    if (JSON.stringify(await labels(list)) === JSON.stringify(expected)) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.deepEqual(await labels(list), expected);
}

// Drags a row by its handle, at the row's leading edge, onto the row at `target`.
async function dragRow(page, row, target) {
  const from = await row.boundingBox();
  const to = await target.boundingBox();
  await page.mouse.move(from.x + 20, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + 20, to.y + to.height / 2 - 8, { steps: 12 });
  await page.mouse.up();
}

async function records(type) { return JSON.parse(await app.server.cli(['records', type])); }

test('accounts: add, rename, reorder, deactivate and delete with the confirmations', async () => {
  const { context, page } = await open('/accounts');
  const main = page.getByRole('main', { name: 'Accounts' });
  const active = main.getByRole('list', { name: 'Active', exact: true });
  await waitForOrder(active, ['Bank Account', 'Cash']);
  await main.getByRole('region', { name: 'Total Balance' }).getByText('-$10.00').waitFor();

  // Add, with an icon typed as the emoji keyboard or panel types it, and a negative balance.
  await main.getByRole('button', { name: 'New Account' }).click();
  const sheet = page.getByRole('dialog', { name: 'Account', exact: true });
  const done = sheet.getByRole('button', { name: 'Done' });
  assert.equal(await done.isDisabled(), true);
  await sheet.getByRole('button', { name: 'Change Icon' }).click();
  const emoji = sheet.getByRole('textbox', { name: 'Type an emoji' });
  assert.equal(await emoji.evaluate((e) => e === document.activeElement), true);
  await page.keyboard.insertText('✈️');
  await sheet.getByRole('button', { name: 'Change Icon' }).getByText('✈️').waitFor();
  await page.keyboard.type('a');
  await sheet.getByRole('button', { name: 'Change Icon' }).getByText('✈️').waitFor();
  await sheet.getByRole('textbox', { name: 'Name' }).fill('Travel Card');
  await sheet.getByRole('textbox', { name: 'Balance' }).fill('250');
  await sheet.getByRole('button', { name: 'Change Sign' }).click();
  assert.equal(await sheet.getByRole('textbox', { name: 'Balance' }).inputValue(), '-250');
  assert.equal(await sheet.getByRole('switch', { name: 'Active' }).count(), 0);
  await screenshot(page, 'accounts-sheet-light');
  await done.click();
  await waitForOrder(active, ['Bank Account', 'Cash', 'Travel Card']);
  await main.getByRole('region', { name: 'Total Balance' }).getByText('-$260.00').waitFor();
  const travel = (await records('accounts')).find((a) => a.name === 'Travel Card');
  assert.deepEqual([travel.icon, travel.balance, travel.currency], ['✈️', -250, 'USD']);

  // A balance that is no number is refused in the sheet, which stays open.
  await active.getByRole('button', { name: /^Travel Card/ }).click();
  await sheet.getByRole('textbox', { name: 'Balance' }).fill('12x');
  await sheet.getByRole('button', { name: 'Done' }).click();
  await sheet.getByRole('alert').getByText(/Not an amount/).waitFor();
  await sheet.getByRole('textbox', { name: 'Balance' }).fill('-250');
  await sheet.getByRole('textbox', { name: 'Name' }).fill('Trip Card');
  await sheet.getByRole('button', { name: 'Done' }).click();
  await waitForOrder(active, ['Bank Account', 'Cash', 'Trip Card']);

  // Keyboard: the move buttons keep the focus while the row climbs.
  await active.getByRole('button', { name: 'Move Trip Card up' }).focus();
  await page.keyboard.press('Enter');
  await waitForOrder(active, ['Bank Account', 'Trip Card', 'Cash']);
  await page.keyboard.press('Enter');
  await waitForOrder(active, ['Trip Card', 'Bank Account', 'Cash']);
  // Drag: Cash to the top. The rows move under the finger at once; the server's answer follows.
  await dragRow(page, active.getByRole('listitem').nth(2), active.getByRole('listitem').nth(0));
  await waitForOrder(active, ['Cash', 'Trip Card', 'Bank Account']);
  await active.getByRole('button', { name: 'Move Cash up', disabled: true }).waitFor();
  // The store's notice of that write (about 0.75 s after it) changes nothing this page shows:
  // it asks for nothing, and the rows stay the same elements, so a tap landing meanwhile is not
  // lost.
  await page.evaluate(() => {
    window.shownScreen = document.getElementById('screen');
    window.refreshes = 0;
    document.addEventListener('htmx:beforeRequest', (e) => {
      if (e.detail.requestConfig.triggeringEvent && /^sse:/.test(e.detail.requestConfig.triggeringEvent.type)) window.refreshes++;
    });
  });
  assert.deepEqual((await records('accounts')).map((a) => [a.name, a.order]),
    [['Cash', 0], ['Trip Card', 1], ['Bank Account', 2]]);
  await page.waitForTimeout(2000);
  assert.equal(await page.evaluate(() => window.refreshes), 0);
  assert.equal(await page.evaluate(() => document.getElementById('screen') === window.shownScreen), true);
  await screenshot(page, 'accounts-light');

  // Deactivate: the account moves to "Inactive" and leaves the total.
  await active.getByRole('button', { name: /^Trip Card/ }).click();
  await sheet.getByText('Inactive accounts are hidden from pickers').waitFor();
  await sheet.getByRole('switch', { name: 'Active' }).uncheck();
  await sheet.getByRole('button', { name: 'Done' }).click();
  const inactive = main.getByRole('list', { name: 'Inactive' });
  await waitForOrder(inactive, ['Trip Card']);
  await main.getByText('Inactive accounts are hidden from selections and excluded from total balance.').waitFor();
  await main.getByRole('region', { name: 'Total Balance' }).getByText('-$10.00').waitFor();

  // Delete from the list: Cancel first, then the confirmation's own button.
  const cash = active.getByRole('listitem').filter({ hasText: 'Cash' });
  await cash.getByRole('button', { name: 'Delete' }).focus();
  await page.keyboard.press('Enter');
  const confirm = page.getByRole('dialog', { name: 'Do you want to delete this account?' });
  await confirm.getByText('Regular transactions will remain. Transfers linked to this account will be removed.').waitFor();
  await confirm.getByRole('button', { name: 'Cancel' }).click();
  await confirm.waitFor({ state: 'hidden' });
  await cash.getByRole('button', { name: 'Delete' }).focus();
  await page.keyboard.press('Enter');
  await confirm.getByRole('button', { name: 'Delete Account' }).click();
  await waitForOrder(active, ['Bank Account']);
  const entries = await records('entries');
  assert.equal(entries.length, 1);
  assert.equal(entries[0].account, null);
  assert.equal((await records('accounts')).find((a) => a.name === 'Bank Account').balance, 0);

  // Delete from the editor of the inactive account.
  await inactive.getByRole('button', { name: /^Trip Card/ }).click();
  await sheet.getByRole('button', { name: 'Delete Account' }).click();
  await confirm.getByRole('button', { name: 'Delete Account' }).click();
  await sheet.waitFor({ state: 'hidden' });
  await inactive.waitFor({ state: 'detached' });
  assert.deepEqual((await records('accounts')).map((a) => a.name), ['Bank Account']);
  await context.close();
});

test('categories: add with a picked icon and colour, rename, reorder and delete', async () => {
  const { context, page } = await open('/categories');
  const main = page.getByRole('main', { name: 'Categories' });
  const expenses = main.getByRole('list', { name: 'Expense' });
  await expenses.getByRole('button', { name: /^Home/ }).waitFor();

  await main.getByRole('button', { name: 'New Category' }).click();
  const sheet = page.getByRole('dialog', { name: 'Expense Category' });
  await sheet.getByRole('button', { name: 'Change Icon' }).click();
  await sheet.getByRole('group', { name: 'Common emoji' }).getByRole('button', { name: '🐷' }).click();
  await sheet.getByRole('button', { name: 'Change Icon' }).getByText('🐷').waitFor();
  await sheet.getByRole('textbox', { name: 'Name' }).fill('Savings');
  await sheet.getByRole('radio', { name: 'Purple' }).check();
  await screenshot(page, 'categories-sheet-light');
  await sheet.getByRole('button', { name: 'Done' }).click();
  await expenses.getByRole('button', { name: /^Savings/ }).waitFor();
  const saved = (await records('categories')).find((c) => c.name === 'Savings');
  assert.deepEqual([saved.icon, saved.color, saved.type], ['🐷', 'purple', 'expense']);

  // Income: its own list, its own editor title; rename.
  await main.getByRole('button', { name: 'Income' }).click();
  const incomes = page.getByRole('main', { name: 'Categories' }).getByRole('list', { name: 'Income' });
  await waitForOrder(incomes, ['Salary', 'Revenue']);
  await page.getByRole('button', { name: 'New Category' }).click();
  const incomeSheet = page.getByRole('dialog', { name: 'Income Category' });
  await incomeSheet.getByRole('textbox', { name: 'Name' }).fill('Bonus');
  await incomeSheet.getByRole('button', { name: 'Done' }).click();
  await waitForOrder(incomes, ['Salary', 'Revenue', 'Bonus']);
  await incomes.getByRole('button', { name: /^Bonus/ }).click();
  await incomeSheet.getByRole('textbox', { name: 'Name' }).fill('Gifts Received');
  await incomeSheet.getByRole('button', { name: 'Done' }).click();
  await waitForOrder(incomes, ['Salary', 'Revenue', 'Gifts Received']);

  // Reorder by keyboard and by drag.
  await incomes.getByRole('button', { name: 'Move Gifts Received up' }).focus();
  await page.keyboard.press('Enter');
  await waitForOrder(incomes, ['Salary', 'Gifts Received', 'Revenue']);
  await dragRow(page, incomes.getByRole('listitem').nth(2), incomes.getByRole('listitem').nth(0));
  await waitForOrder(incomes, ['Revenue', 'Salary', 'Gifts Received']);
  await screenshot(page, 'categories-light');

  // Delete Coffee, which has a transaction: the transaction stays, without category.
  await page.goto(app.server.url + '/categories');
  const coffee = page.getByRole('list', { name: 'Expense' }).getByRole('listitem').filter({ hasText: 'Coffee' });
  await coffee.getByRole('button', { name: /^Coffee/ }).click();
  await page.getByRole('dialog', { name: 'Expense Category' }).getByRole('button', { name: 'Delete Category' }).click();
  const confirm = page.getByRole('dialog', { name: 'Do you want to delete this category?' });
  await confirm.getByText('All transactions will remain.').waitFor();
  await confirm.getByRole('button', { name: 'Delete Category' }).click();
  await coffee.waitFor({ state: 'detached' });
  const entries = await records('entries');
  assert.equal(entries.length, 1);
  assert.equal(entries[0].category, null);
  assert.equal((await records('categories')).some((c) => c.name === 'Coffee'), false);
  await context.close();
});

test('screens in the dark', async () => {
  const { context, page } = await open('/accounts', 'dark');
  await page.getByRole('main', { name: 'Accounts' }).getByRole('list', { name: 'Active', exact: true }).waitFor();
  await screenshot(page, 'accounts-dark');
  await page.getByRole('main', { name: 'Accounts' }).getByRole('button', { name: /^Bank Account/ }).click();
  await page.getByRole('dialog', { name: 'Account', exact: true }).getByRole('button', { name: 'Change Icon' }).click();
  await screenshot(page, 'accounts-sheet-dark');
  await page.goto(app.server.url + '/categories');
  await page.getByRole('list', { name: 'Expense' }).waitFor();
  await screenshot(page, 'categories-dark');
  await context.close();
});
