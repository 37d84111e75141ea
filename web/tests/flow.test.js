// A new user's path through the web app, only through what the page shows: onboarding, the empty
// balance, adding, reloading, changing, a transfer between the two default accounts, deleting, a
// change from the command line, and a note that looks like markup. The server's clock starts on
// 15 March 2026 at noon (UTC).
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, phone } = require('./helpers');

let server;
let browser;

before(async () => {
  [server, browser] = await Promise.all([startServer({ faketime: '@2026-03-15 12:00:00' }), launchBrowser()]);
});

after(async () => {
  if (browser) await browser.close();
  if (server) assert.equal(await server.stop(), 0);
});

test('a new user adds, changes, transfers and deletes transactions', async () => {
  const context = await phone(browser);
  const page = await context.newPage();
  page.setDefaultTimeout(10000);
  await page.goto(server.url + '/');

  await page.getByRole('radio', { name: /Transactions & Accounts/ }).click();
  await page.getByRole('button', { name: 'Get Started' }).click();
  const main = page.getByRole('main', { name: 'Balance' });
  await main.getByRole('heading', { name: 'No Transactions Yet' }).waitFor();

  const keypad = () => page.getByRole('group', { name: 'Amount keypad' });
  const press = async (keys) => {
    for (const k of keys) await keypad().getByRole('button', { name: k, exact: true }).click();
  };
  // The stats card's amount is the screen's first paragraph.
  const card = (amount) => main.getByRole('paragraph').first().and(main.getByText(amount, { exact: true }));
  const rows = main.getByRole('listitem');

  // A first expense, from the default account into the default category.
  await page.getByRole('button', { name: 'New transaction' }).click();
  let sheet = page.getByRole('dialog', { name: 'New Transaction' });
  await sheet.waitFor();
  await press(['1', '2', '.', '5']);
  await sheet.getByText('$12.5', { exact: true }).waitFor();
  await sheet.getByRole('button', { name: 'Save' }).click();
  await sheet.waitFor({ state: 'detached' });
  const today = main.getByRole('region', { name: /^Today/ });
  await today.getByRole('button', { name: /\$12\.50$/ }).waitFor();
  await card('-$12.50').waitFor();
  assert.equal(await rows.count(), 1);

  await page.reload();
  await today.getByRole('button', { name: /\$12\.50$/ }).waitFor();
  await card('-$12.50').waitFor();

  // The row opens its transaction; the keypad changes the amount.
  await today.getByRole('button', { name: /\$12\.50$/ }).click();
  sheet = page.getByRole('dialog', { name: 'Edit Transaction' });
  await sheet.getByText('$12.5', { exact: true }).waitFor();
  await press(['Delete', 'Delete', 'Delete', '4']);
  await sheet.getByText('$14', { exact: true }).waitFor();
  await sheet.getByRole('button', { name: 'Save' }).click();
  await sheet.waitFor({ state: 'detached' });
  await today.getByRole('button', { name: /\$14\.00$/ }).waitFor();
  await card('-$14.00').waitFor();
  assert.equal(await rows.count(), 1);

  // A transfer of $30 from the cash into the bank account, chosen through both pickers.
  await page.getByRole('button', { name: 'New transaction' }).click();
  sheet = page.getByRole('dialog', { name: 'New Transaction' });
  await sheet.waitFor();
  await press(['3', '0']);
  await sheet.getByRole('button', { name: 'Bank Account' }).click();
  const accountPicker = page.getByRole('dialog', { name: 'Accounts' });
  await accountPicker.waitFor();
  assert.deepEqual(await accountPicker.getByRole('button', { name: /Account|Cash/ }).allInnerTexts()
    .then((t) => t.map((s) => s.replace(/\s+/g, ' ').trim())), ['💳 Bank Account', '💵 Cash']);
  await accountPicker.getByRole('button', { name: 'Cash' }).click();
  await accountPicker.waitFor({ state: 'detached' });
  await sheet.getByRole('button', { name: 'Home' }).click();
  const categoryPicker = page.getByRole('dialog', { name: 'Category' });
  await categoryPicker.waitFor();
  assert.deepEqual(await categoryPicker.getByRole('tab').allInnerTexts(), ['Expense', 'Income', 'Transfer']);
  await categoryPicker.getByRole('tab', { name: 'Transfer' }).click();
  await categoryPicker.getByRole('tabpanel').getByRole('button', { name: 'Bank Account' }).click();
  await categoryPicker.waitFor({ state: 'detached' });
  // Choosing the source as the destination swaps the two accounts.
  await sheet.getByRole('button', { name: 'Bank Account' }).click();
  await categoryPicker.getByRole('tab', { name: 'Transfer', selected: true }).waitFor();
  await categoryPicker.getByRole('tabpanel').getByRole('button', { name: 'Cash' }).click();
  await categoryPicker.waitFor({ state: 'detached' });
  const from = await sheet.getByRole('button', { name: 'Bank Account' }).boundingBox();
  const to = await sheet.getByRole('button', { name: 'Cash' }).boundingBox();
  assert.ok(from.x < to.x, 'the bank account is now the source, the cash the destination');
  // And back.
  await sheet.getByRole('button', { name: 'Cash' }).click();
  await categoryPicker.getByRole('tab', { name: 'Transfer', selected: true }).waitFor();
  await categoryPicker.getByRole('tabpanel').getByRole('button', { name: 'Bank Account' }).click();
  await categoryPicker.waitFor({ state: 'detached' });
  const [cashBox, bankBox] = await Promise.all([sheet.getByRole('button', { name: 'Cash' }).boundingBox(),
    sheet.getByRole('button', { name: 'Bank Account' }).boundingBox()]);
  assert.ok(cashBox.x < bankBox.x, 'the cash is the source again');
  assert.equal(await sheet.getByRole('button', { name: /^Repeat/ }).count(), 0, 'transfers never repeat');
  await sheet.getByRole('button', { name: 'Save' }).click();
  await sheet.waitFor({ state: 'detached' });
  const transfer = today.getByRole('listitem').filter({ has: page.getByRole('img', { name: 'Transfer' }) });
  await transfer.getByRole('button', { name: /\$30\.00$/ }).waitFor();
  assert.equal(await rows.count(), 2);
  // A transfer leaves the total alone.
  await card('-$14.00').waitFor();

  // The toolbar's account picker shows each account's balance.
  const accountMenu = async (name) => {
    await page.getByRole('button', { name: /^Balance/ }).click();
    await page.getByRole('menu', { name: 'Accounts' }).getByRole('menuitem', { name }).click();
  };
  await accountMenu('Bank Account');
  await page.getByRole('button', { name: 'Balance Bank Accou.' }).waitFor();
  await card('$16.00').waitFor();
  await accountMenu('Cash');
  await page.getByRole('button', { name: 'Balance Cash' }).waitFor();
  await card('-$30.00').waitFor();
  await accountMenu('All Accounts');
  await page.getByRole('button', { name: 'Balance', exact: true }).waitFor();
  await card('-$14.00').waitFor();

  // Deleting the expense through its row's Delete button and the confirmation.
  const expense = today.getByRole('listitem').filter({ has: page.getByRole('button', { name: /\$14\.00$/ }) });
  await expense.waitFor();
  // The feed may still be redrawn by the refresh that follows the account choice; a swipe that a
  // redraw cut short is made again.
  const deleteButton = expense.getByRole('button', { name: 'Delete' });
  for (let attempt = 1; ; attempt++) {
    const box = await expense.boundingBox();
    if (box) {
      await page.mouse.move(box.x + box.width - 30, box.y + box.height / 2);
      await page.mouse.down();
      for (let dx = 10; dx <= 120; dx += 10) await page.mouse.move(box.x + box.width - 30 - dx, box.y + box.height / 2);
      await page.mouse.up();
    }
    try {
      await deleteButton.click({ timeout: 1000 });
      break;
    } catch (e) {
      if (attempt === 5) throw e;
    }
  }
  const confirm = page.getByRole('dialog', { name: 'Do you want to delete this transaction?' });
  await confirm.waitFor();
  assert.deepEqual(await page.getByRole('dialog').getByRole('button').allInnerTexts()
    .then((t) => t.map((s) => s.trim())), ['Delete Transaction', 'Cancel']);
  await confirm.getByRole('button', { name: 'Delete Transaction' }).click();
  await confirm.waitFor({ state: 'hidden' });
  await expense.waitFor({ state: 'detached' });
  await card('$0.00').waitFor();
  assert.equal(await rows.count(), 1);

  // Another process adds a transaction to the same data folder.
  await server.cli(['add', 'income', '42', '--note', 'Bonus', '--account', 'Cash', '--date', '2026-03-15T09:00']);
  // Without a reload; the 2-second bound is the shell test's, this one only needs it to come.
  await today.getByRole('button', { name: 'Bonus $42.00' }).waitFor({ timeout: 10000 });
  await card('$42.00').waitFor();

  // A note that looks like markup is shown as text and never runs.
  const markup = '<script>window.pwned=1</script>';
  await page.getByRole('button', { name: 'New transaction' }).click();
  sheet = page.getByRole('dialog', { name: 'New Transaction' });
  await sheet.waitFor();
  await press(['5']);
  await sheet.getByRole('button', { name: 'Note' }).click();
  const field = sheet.getByRole('textbox', { name: 'Note' });
  await field.fill(markup);
  await field.press('Enter');
  await sheet.getByText(markup, { exact: true }).waitFor();
  await sheet.getByRole('button', { name: 'Save' }).click();
  await sheet.waitFor({ state: 'detached' });
  await today.getByRole('button', { name: markup + ' $5.00' }).waitFor();
  await main.getByText(markup, { exact: true }).waitFor();
  assert.equal(await page.evaluate(() => typeof window.pwned), 'undefined');
  assert.equal(await main.locator('script').count(), 0);
  await context.close();
});
