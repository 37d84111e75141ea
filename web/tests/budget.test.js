// The budget screen in a real browser: reached from the menu and the insights card, created
// through its editor, two category budgets with the editor's remaining amount, the status after
// changes here and from the command line, "Remove Budget", a refused amount, and deleting the
// budget with its confirmation. The server's clock starts on 15 March 2026 at noon (UTC).
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { runCli, phone, screenshot, serveForFile } = require('./helpers');

const app = serveForFile('budget', {
  faketime: '@2026-03-15 12:00:00',
  async seed(dataDir) {
    await runCli(dataDir, ['init']);
  },
});

async function records(type) {
  return JSON.parse(await app.server.cli(['records', type]));
}

async function categoryBudgets() {
  const all = await records('categories');
  return Object.fromEntries(all.filter((c) => c.budget !== null).map((c) => [c.name, c.budget]));
}

// Opens the editor from a row, types an amount, checks the footer, presses Done and closes it.
async function setAmount(page, row, sheetName, amount, footer) {
  await page.getByRole('main', { name: 'Budget' }).getByRole('button', { name: row }).click();
  const sheet = page.getByRole('dialog', { name: sheetName });
  await sheet.waitFor();
  const field = sheet.getByRole('textbox', { name: 'Amount' });
  await field.fill(amount);
  if (footer) await sheet.getByText(footer, { exact: true }).waitFor();
  await sheet.getByRole('button', { name: 'Done' }).click();
  await sheet.getByRole('button', { name: 'Done' }).waitFor({ state: 'detached' });
  await sheet.getByRole('button', { name: 'Cancel' }).click();
  await sheet.waitFor({ state: 'hidden' });
}

test('create, allocate, follow outside changes, remove and delete the budget', async () => {
  const context = await phone(app.browser);
  const page = await context.newPage();
  await page.goto(app.server.url + '/');
  await page.getByRole('button', { name: 'Menu' }).click();
  await page.getByRole('menuitem', { name: 'Budget' }).click();
  await page.waitForURL(/\/budget$/);
  const main = page.getByRole('main', { name: 'Budget' });
  await main.getByText('No Budget Yet').waitFor();
  await main.getByText('Create a budget to track your spending').waitFor();
  assert.equal(await page.getByRole('button', { name: 'New transaction' }).isVisible(), false);
  await screenshot(page, 'budget-empty-light');

  // "Create Budget" with nothing typed stores nothing.
  await page.getByRole('button', { name: 'Create Budget' }).click();
  let sheet = page.getByRole('dialog', { name: 'Budget' });
  await sheet.waitFor();
  assert.equal(await sheet.getByRole('button', { name: 'Done' }).count(), 0);
  const field = sheet.getByRole('textbox', { name: 'Amount' });
  assert.equal(await field.getAttribute('placeholder'), 'Amount');
  await field.focus();
  await sheet.getByRole('button', { name: 'Done' }).click();
  await sheet.getByRole('button', { name: 'Cancel' }).click();
  await sheet.waitFor({ state: 'hidden' });
  assert.deepEqual(await records('budgets'), []);
  await main.getByText('No Budget Yet').waitFor();

  await page.getByRole('button', { name: 'Create Budget' }).click();
  sheet = page.getByRole('dialog', { name: 'Budget' });
  await sheet.getByRole('textbox', { name: 'Amount' }).fill('1000');
  await screenshot(page, 'budget-editor-light');
  await sheet.getByRole('button', { name: 'Done' }).click();
  await sheet.getByRole('button', { name: 'Done' }).waitFor({ state: 'detached' });
  assert.deepEqual((await records('budgets')).map((b) => b.amount), [1000]);
  // A refused amount says why, inside the sheet, and changes nothing.
  await sheet.getByRole('textbox', { name: 'Amount' }).fill('12.345');
  await sheet.getByRole('alert').getByText(/at most 2 digits after the decimal mark/).waitFor();
  await sheet.getByRole('button', { name: 'Cancel' }).click();
  await sheet.waitFor({ state: 'hidden' });
  await main.getByText('$1,000.00 budget left').waitFor();
  await main.getByText('Budget: $1,000.00. Assign to categories for detailed tracking.').waitFor();
  assert.equal(await page.getByRole('button', { name: 'Create Budget' }).count(), 0);

  // Two category budgets: the editor's footer counts what would stay unallocated.
  await setAmount(page, /^Groceries/, 'Groceries', '300', '$700.00 budget left');
  await main.getByText('$700.00 budget left').waitFor();
  await main.getByRole('button', { name: /^Groceries.*\$300\.00$/ }).waitFor();
  await setAmount(page, /^Home/, 'Home', '800', '$100.00 over budget');
  await main.getByText('$100.00 over budget').waitFor();
  assert.deepEqual(await categoryBudgets(), { Groceries: 300, Home: 800 });
  await screenshot(page, 'budget-light');

  // A change from the command line reaches the open page.
  await app.server.cli(['budget', 'set', '1100']);
  await main.getByText('Budget complete').waitFor();
  await main.getByRole('img', { name: '100% of the budget' }).waitFor();

  // "Remove Budget" from a row's menu (a secondary click), without confirmation.
  await main.getByRole('button', { name: /^Home/ }).click({ button: 'right' });
  await screenshot(page, 'budget-menu-light');
  await page.getByRole('menuitem', { name: 'Remove Budget' }).click();
  await main.getByText('$800.00 budget left').waitFor();
  assert.deepEqual(await categoryBudgets(), { Groceries: 300 });
  assert.equal(await main.getByRole('button', { name: 'Actions for Home' }).count(), 0);

  // Spending shows on the insights card, whose link leads back here.
  await app.server.cli(['add', 'expense', '40', '--category', 'Groceries', '--date', '2026-03-14']);
  await page.goto(app.server.url + '/insights');
  const left = page.getByRole('link', { name: '$1,060.00 left' });
  await left.waitFor();
  await left.click();
  await page.waitForURL(/\/budget$/);

  // Deleting asks first, and takes the category budgets with it. A long press opens the menu.
  const status = main.getByRole('button', { name: /budget left$/ });
  const box = await status.boundingBox();
  await page.mouse.move(box.x + 40, box.y + box.height / 2);
  await page.mouse.down();
  await page.getByRole('menuitem', { name: 'Delete Budget' }).waitFor();
  await page.mouse.up();
  await page.getByRole('menuitem', { name: 'Delete Budget' }).click();
  const confirm = page.getByRole('dialog', { name: 'Do you want to delete the budget?' });
  await confirm.waitFor();
  assert.equal(await page.getByRole('dialog', { name: 'Budget', exact: true }).count(), 0, 'the press opened no editor');
  await screenshot(page, 'budget-confirm-light');
  await confirm.getByRole('button', { name: 'Cancel' }).click();
  await confirm.waitFor({ state: 'hidden' });
  assert.equal((await records('budgets')).length, 1);
  await status.click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Delete Budget' }).click();
  await confirm.getByRole('button', { name: 'Delete Budget' }).click();
  await main.getByText('No Budget Yet').waitFor();
  assert.deepEqual(await records('budgets'), []);
  assert.deepEqual(await categoryBudgets(), {});

  await page.getByRole('link', { name: 'Back' }).click();
  await page.waitForURL(app.server.url + '/insights');
  await page.getByRole('link', { name: 'Set Budget' }).waitFor();
  await page.getByRole('button', { name: 'New transaction' }).waitFor();
  await context.close();
});

test('dark: the screen and the category editor', async () => {
  await app.server.cli(['budget', 'set', '500']);
  await app.server.cli(['budget', 'category', 'Groceries', '200']);
  const context = await phone(app.browser, 'dark');
  const page = await context.newPage();
  await page.goto(app.server.url + '/budget');
  const main = page.getByRole('main', { name: 'Budget' });
  await main.getByText('$300.00 budget left').waitFor();
  await screenshot(page, 'budget-dark');
  await main.getByRole('button', { name: /^Coffee/ }).click();
  const sheet = page.getByRole('dialog', { name: 'Coffee' });
  await sheet.getByRole('textbox', { name: 'Amount' }).fill('50');
  await sheet.getByText('$250.00 budget left', { exact: true }).waitFor();
  await screenshot(page, 'budget-editor-dark');
  await context.close();
});
