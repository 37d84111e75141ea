// A bank's file through the import sheet in a real browser: the mapping step of a CSV file in
// Latin-1 with semicolons and decimal commas (columns, account, preview, nothing saved until
// Save data), the mapping remembered for the next file with the same header, and dates that
// read two ways asked for. The server's clock starts on 15 March 2026 at noon (UTC).
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startServer, runCli, launchBrowser, openPage, screenshot } = require('./helpers');

const FIXTURES = path.join(__dirname, '..', '..', 'tests', 'exchange', 'bank_files');

let server;
let browser;
let dataDir;

const records = async (type) => JSON.parse(await runCli(dataDir, ['records', type]));

before(async () => {
  dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'brellow-bank-'));
  await runCli(dataDir, ['init']);
  await runCli(dataDir, ['currency', 'add', 'EUR']);
  await runCli(dataDir, ['account', 'add', 'Giro', '--currency', 'EUR', '--icon', '🏦']);
  [server, browser] = await Promise.all([startServer({ dataDir, faketime: '@2026-03-15 12:00:00' }), launchBrowser()]);
});

after(async () => {
  if (browser) await browser.close();
  if (server) assert.equal(await server.stop(), 0);
});

const open = (address, colorScheme) => openPage(browser, server.url + address, colorScheme);

async function chooseFile(page, file) {
  await page.getByRole('main', { name: 'Settings' }).getByRole('link', { name: 'Import' }).click();
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    page.getByRole('dialog', { name: 'Import' }).getByRole('button', { name: 'Import data' }).click(),
  ]);
  await chooser.setFiles(file);
  const sheet = page.getByRole('dialog', { name: 'Bank File' });
  await sheet.waitFor();
  return sheet;
}

const counts = async (sheet) => (await sheet.getByRole('list', { name: 'Bank File' }).getByRole('listitem')
  .allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim());
const previewRows = async (sheet) => (await sheet.getByRole('list', { name: 'First Rows' }).getByRole('listitem')
  .allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim());

test('bank file: mapped in the sheet, saved on Save data, the mapping remembered for the next file', async () => {
  const giro = (await records('accounts')).find((a) => a.name === 'Giro');
  const before = (await records('entries')).length;
  const { context, page } = await open('/settings');
  const sheet = await chooseFile(page, path.join(FIXTURES, 'de-semicolon.csv'));

  // Found from the file: the columns by the bank's words, the date format and the decimal comma.
  assert.equal(await sheet.getByRole('combobox', { name: 'Date', exact: true }).inputValue(), 'Buchungstag');
  assert.equal(await sheet.getByRole('combobox', { name: 'Amount', exact: true }).inputValue(), 'Betrag (EUR)');
  assert.equal(await sheet.getByRole('combobox', { name: 'Date Format' }).inputValue(), 'dd.MM.yyyy');
  assert.equal(await sheet.getByRole('combobox', { name: 'Decimal Mark' }).inputValue(), ',');
  assert.equal(await sheet.getByRole('combobox', { name: 'Encoding' }).inputValue(), 'cp1252');
  assert.deepEqual(await counts(sheet), ['New Transactions 5', 'Already Imported 0', 'Rows That Cannot Be Read 0']);
  const first = await previewRows(sheet);
  assert.equal(first.length, 5);
  assert.match(first[1], /^👔 Müller & Söhne KG Jan 3, 2024 · Salary \$2,345\.00$/);
  const save = sheet.getByRole('button', { name: 'Save data' });
  assert.equal(await save.isDisabled(), true);
  await sheet.getByRole('status').getByText('choose the account', { exact: false }).waitFor();
  await screenshot(page, 'bank-import-light');
  await sheet.getByRole('list', { name: 'First Rows' }).scrollIntoViewIfNeeded();
  await screenshot(page, 'bank-import-preview-light');

  await sheet.getByRole('combobox', { name: 'Book On' }).selectOption(giro.id);
  // The sheet is read again with each choice; the next choice waits for its answer.
  await sheet.getByRole('status').getByText('choose the account', { exact: false }).waitFor({ state: 'detached' });
  await sheet.getByRole('combobox', { name: 'Description' }).selectOption('Verwendungszweck');
  await sheet.getByRole('list', { name: 'First Rows' }).getByText('Einkauf Filiale 1234').waitFor();
  // The preview books in the account's currency.
  await sheet.getByRole('list', { name: 'First Rows' }).getByText('€45.67', { exact: false }).waitFor();
  await sheet.getByRole('button', { name: 'Save data', disabled: false }).waitFor();
  assert.equal((await records('entries')).length, before, 'nothing is saved before Save data');
  await sheet.getByRole('textbox', { name: 'Remember As' }).fill('Sparkasse');
  await sheet.getByRole('button', { name: 'Save data' }).click();
  await page.waitForURL(/\/settings$/);
  const saved = await records('entries');
  assert.equal(saved.length, before + 5);
  assert.ok(saved.every((e) => e.account === giro.id));
  assert.ok(saved.some((e) => e.note === 'Miete Januar; Whg. 3'));

  // February from the same bank: the same header, read the remembered way.
  const february = path.join(dataDir, 'februar.csv');
  fs.writeFileSync(february, Buffer.from(
    'Buchungstag;Wertstellung;Buchungstext;Auftraggeber / Begünstigter;Verwendungszweck;Betrag (EUR)\r\n' +
    '02.02.2024;02.02.2024;Lastschrift;REWE Markt GmbH;Einkauf Filiale 99;-12,34\r\n' +
    '15.02.2024;15.02.2024;Dauerauftrag;Hausverwaltung Köln;Miete Februar;-850,00\r\n', 'latin1'));
  const next = await chooseFile(page, february);
  assert.equal(await next.getByRole('textbox', { name: 'Remember As' }).inputValue(), 'Sparkasse');
  assert.equal(await next.getByRole('combobox', { name: 'Description' }).inputValue(), 'Verwendungszweck');
  assert.equal(await next.getByRole('combobox', { name: 'Book On' }).inputValue(), giro.id);
  assert.deepEqual(await previewRows(next), [
    '🏡 Einkauf Filiale 99 Feb 2, 2024 · Home -€12.34', '🏡 Miete Februar Feb 15, 2024 · Home -€850.00']);
  await next.getByRole('button', { name: 'Save data' }).click();
  await page.waitForURL(/\/settings$/);
  assert.equal((await records('entries')).length, before + 7);
  const maps = JSON.parse(await runCli(dataDir, ['import-maps']));
  assert.deepEqual(maps.map((m) => [m.name, m.account, m.columns.note]), [['Sparkasse', 'Giro', 'Verwendungszweck']]);

  // The same file again: everything already there.
  const again = await chooseFile(page, february);
  assert.deepEqual(await counts(again), ['New Transactions 0', 'Already Imported 2', 'Rows That Cannot Be Read 0']);
  assert.equal(await again.getByRole('button', { name: 'Save data' }).isDisabled(), true);
  await context.close();
});

test('bank file: dates that read two ways are asked for, rows that cannot be read are told (dark)', async () => {
  const file = path.join(dataDir, 'ambiguous.csv');
  fs.writeFileSync(file, 'Date,Payee,Amount\n01/02/2026,Corner Coffee,-3.20\n03/04/2026,Bookshop,-12.00\n' +
    '05/06/2026,Refund,abc\n');
  const { context, page } = await open('/settings', 'dark');
  const sheet = await chooseFile(page, file);
  const dates = sheet.getByRole('combobox', { name: 'Date Format' });
  assert.equal(await dates.inputValue(), '');
  await sheet.getByRole('status').getByText('the dates read as dd/MM/yyyy or MM/dd/yyyy', { exact: false }).waitFor();
  await sheet.getByRole('list', { name: 'Rows That Cannot Be Read' })
    .getByText('line 4: the amount abc does not read with a decimal point').waitFor();
  await screenshot(page, 'bank-import-dark');
  await sheet.getByRole('list', { name: 'Rows That Cannot Be Read' }).scrollIntoViewIfNeeded();
  await screenshot(page, 'bank-import-unread-dark');
  await dates.selectOption('MM/dd/yyyy');
  await sheet.getByRole('list', { name: 'First Rows' }).getByText('Jan 2, 2026', { exact: false }).waitFor();
  await sheet.getByRole('button', { name: 'Close' }).click();
  await page.waitForURL(/\/settings\??$/);
  assert.equal((await records('entries')).filter((e) => e.note === 'Corner Coffee').length, 0);
  await context.close();
});

test('category rules: kept in settings in their order, applied in the preview of a bank file', async () => {
  const { context, page } = await open('/settings');
  await page.getByRole('main', { name: 'Settings' }).getByRole('link', { name: 'Category Rules' }).click();
  await page.waitForURL(/\/settings\/rules$/);
  const main = page.getByRole('main', { name: 'Category Rules' });
  // The list's region: Playwright's text search over the whole page trips on the category select.
  const list = () => page.getByRole('main', { name: 'Category Rules' }).getByRole('region', { name: 'In Order' });
  await list().getByText('No rules yet.').waitFor();
  const add = async (contains, category) => {
    await main.getByRole('textbox', { name: 'Note Contains' }).fill(contains);
    await main.getByRole('combobox', { name: 'Category' }).selectOption({ label: category });
    await main.getByRole('button', { name: 'Add Rule' }).click();
    await list().getByText(`“${contains}”`).waitFor();
  };
  await add('markt', '🍽️ Eating Out');
  await add('rewe', '🛒 Groceries');
  await add('kino', '🍿 Entertainment');
  const rules = () => page.getByRole('main', { name: 'Category Rules' }).getByRole('list', { name: 'In Order' })
    .getByRole('listitem').allInnerTexts().then((l) => l.map((t) => t.replace(/\s+/g, ' ').trim()));
  assert.deepEqual(await rules(), ['🍽️ “markt” Eating Out', '🛒 “rewe” Groceries', '🍿 “kino” Entertainment']);
  // The first rule that matches decides: "rewe" goes before "markt".
  await main.getByRole('button', { name: 'Move Up: rewe' }).click();
  await page.waitForFunction(() => document.querySelector('#rules li .rule-contains')?.textContent === '“rewe”');
  await page.getByRole('main', { name: 'Category Rules' }).getByRole('button', { name: 'Remove Rule: kino' }).click();
  await page.waitForFunction(() => document.querySelectorAll('#rules li').length === 2);
  assert.deepEqual(await rules(), ['🛒 “rewe” Groceries', '🍽️ “markt” Eating Out']);
  await screenshot(page, 'category-rules-light');

  const file = path.join(dataDir, 'rules.csv');
  fs.writeFileSync(file, 'Date,Description,Amount\n2026-03-01,REWE Markt 12,-20.00\n2026-03-02,Wochenmarkt,-8.00\n' +
    '2026-03-03,Bookshop,-12.00\n');
  await page.goto(server.url + '/settings');
  const sheet = await chooseFile(page, file);
  assert.deepEqual(await previewRows(sheet), [
    '🛒 REWE Markt 12 Mar 1, 2026 · Groceries · rule “rewe” -$20.00',
    '🍽️ Wochenmarkt Mar 2, 2026 · Eating Out · rule “markt” -$8.00',
    '🏡 Bookshop Mar 3, 2026 · Home -$12.00']);
  assert.ok((await counts(sheet)).includes('Categories by Rule 2'));
  await context.close();

  const dark = await open('/settings/rules', 'dark');
  await dark.page.getByRole('main', { name: 'Category Rules' }).getByRole('region', { name: 'In Order' })
    .getByText('“rewe”').waitFor();
  await screenshot(dark.page, 'category-rules-dark');
  await dark.context.close();
});
