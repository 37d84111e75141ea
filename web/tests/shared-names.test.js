// Two accounts of one name, as two devices that each made a "Cash" leave them after a sync: the
// accounts screen shows both and tells them apart by currency and the start of the id.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { runCli, screenshot, serveForFile } = require('./helpers');

let ids = {};
const app = serveForFile('shared-names', {
  async seed(dataDir) {
    await runCli(dataDir, ['init']);
    await runCli(dataDir, ['migrate']);
    await runCli(dataDir, ['add', 'expense', '10', '--account', 'Cash', '--category', 'Coffee']);
    // The other device's "Cash", in euros, as the cloud brings it: a row of its own.
    execFileSync('sqlite3', [path.join(dataDir, 'store.sqlite'),
      "INSERT INTO Account (key, id, icon, name, \"order\", currency, balance, isActive) SELECT 4242, " +
      "'7E57AB1E-0000-4000-8000-0000000000CA', '💶', 'Cash', 2, key, 35, 1 FROM Currency WHERE code = 'EUR' LIMIT 1"]);
    const accounts = JSON.parse(await runCli(dataDir, ['records', 'accounts']));
    ids = Object.fromEntries(accounts.filter((a) => a.name === 'Cash').map((a) => [a.currency, a.id]));
  },
});

test('accounts of one name: both rows, each with its currency and the start of its id', async () => {
  for (const scheme of ['light', 'dark']) {
    const { context, page } = await app.open('/accounts', scheme);
    const active = page.getByRole('main', { name: 'Accounts' }).getByRole('list', { name: 'Active', exact: true });
    for (const [code, id] of Object.entries(ids)) {
      const row = active.getByRole('button', { name: `Cash ${code} · ID ${id.slice(0, 8)}` });
      await row.waitFor();
      assert.equal(await row.count(), 1);
    }
    assert.equal(Object.keys(ids).length, 2);
    // A name of its own shows no such line.
    assert.equal(await active.getByRole('button', { name: /^Bank Account/ }).getByText(/ID /).count(), 0);
    await screenshot(page, `accounts-shared-names-${scheme}`);

    // Each opens its own sheet.
    await active.getByRole('button', { name: new RegExp(`Cash EUR · ID ${ids.EUR.slice(0, 8)}`) }).click();
    const sheet = page.getByRole('dialog', { name: 'Account', exact: true });
    assert.equal(await sheet.getByRole('textbox', { name: 'Balance' }).inputValue(), '35');
    await context.close();
  }
});

test('the entry sheet\'s account picker tells accounts of one name apart the same way', async () => {
  const { context, page } = await app.open('/', 'dark');
  await page.getByRole('button', { name: 'New transaction' }).click();
  const sheet = page.getByRole('dialog', { name: 'New Transaction' });
  await sheet.waitFor();
  // The first selector is the account's.
  await sheet.locator('#entry-controls').getByRole('button').first().click();
  const picker = page.getByRole('dialog', { name: 'Accounts' });
  await picker.waitFor();
  for (const [code, id] of Object.entries(ids))
    assert.equal(await picker.getByRole('button', { name: `Cash ${code} · ID ${id.slice(0, 8)}` }).count(), 1);
  assert.equal(await picker.getByRole('button', { name: /^Bank Account/ }).getByText(/ID /).count(), 0);
  await screenshot(page, 'entry-account-picker-shared-names-dark');
  await picker.getByRole('button', { name: new RegExp(`Cash EUR · ID ${ids.EUR.slice(0, 8)}`) }).click();
  await picker.waitFor({ state: 'detached' });
  await sheet.getByRole('button', { name: 'Cash' }).waitFor();
  await context.close();
});
