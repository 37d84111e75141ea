// The settings screen in a real browser: its sections and links, the two switches taking effect,
// the export download, the import sheet (choose a file, see what it holds, close without saving,
// save), the language page and the danger zone's confirmations. The server's clock starts on
// 15 March 2026 at noon (UTC).
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startServer, runCli, launchBrowser, openPage, screenshot } = require('./helpers');

const HEADER = 'Date,Source Icon,Source Name,Destination Icon,Destination Name,Note,Amount,Currency,Type,Recurring';

let server;
let browser;
let dataDir;

function writeFile(name, lines) {
  const file = path.join(dataDir, name);
  fs.writeFileSync(file, lines.join('\n') + '\n');
  return file;
}

const records = async (type) => JSON.parse(await runCli(dataDir, ['records', type]));

before(async () => {
  dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'brellow-settings-'));
  fs.writeFileSync(path.join(dataDir, 'config.json'), JSON.stringify({
    supportEmail: 'help@example.org',
    privacyPolicyUrl: 'https://example.org/privacy',
  }));
  await runCli(dataDir, ['init']);
  await runCli(dataDir, ['import', writeFile('seed.csv', [
    HEADER,
    '2026/03/14,💳,Bank Account,☕,Coffee,Beans,4.5,USD,expense,',
    '2026/03/10,💳,Bank Account,🏡,Home,Rent,800.0,USD,expense,',
  ])]);
  [server, browser] = await Promise.all([startServer({ dataDir, faketime: '@2026-03-15 12:00:00' }), launchBrowser()]);
});

after(async () => {
  if (browser) await browser.close();
  if (server) assert.equal(await server.stop(), 0);
});

const open = (address, colorScheme) => openPage(browser, server.url + address, colorScheme);

const settingsMain = (page) => page.getByRole('main', { name: 'Settings' });

test('settings: reached from the menu, four sections in order, rows and links', async () => {
  const { context, page } = await open('/');
  await page.getByRole('main', { name: 'Balance' }).getByRole('list').first().waitFor();
  await page.getByRole('button', { name: 'Menu' }).click();
  await page.getByRole('menuitem', { name: 'Settings' }).click();
  await page.waitForURL(/\/settings$/);
  const main = settingsMain(page);
  assert.deepEqual(await main.getByRole('heading', { level: 2 }).allInnerTexts().then((h) => h.map((t) => t.toLowerCase())),
    ['configuration', 'quick links', 'app info', 'danger zone']);
  const link = async (name) => main.getByRole('link', { name, exact: true }).getAttribute('href');
  assert.equal(await link('Currency USD'), '/currencies');
  assert.equal(await link('Categories'), '/categories');
  assert.equal(await link('Accounts'), '/accounts');
  assert.equal(await link('Export'), '/export');
  assert.equal(await link('Import'), '/import');
  assert.equal(await link('Language'), '/settings/language');
  assert.equal(await link('Privacy Policy'), 'https://example.org/privacy');
  const mail = await link('Contact Developer');
  assert.match(mail, /^mailto:help@example\.org\?subject=Brellow%20app%20feedback&body=/);
  assert.match(decodeURIComponent(mail.split('&body=')[1]), /\r\n-{27}\r\nApp version: 0\.1 \(Unknown\)\r\nLinux$/);
  await main.getByText('App Version').waitFor();
  assert.equal(await main.getByRole('link', { name: 'Terms of Use' }).count(), 0);
  assert.equal(await main.getByRole('link', { name: 'Rate the App' }).count(), 0);
  assert.equal(await page.getByRole('button', { name: 'New transaction', exact: true }).count(), 0);
  await screenshot(page, 'settings-light');
  await page.getByRole('link', { name: 'Back' }).click();
  await page.getByRole('button', { name: 'New transaction', exact: true }).waitFor();
  await context.close();

  const dark = await open('/settings', 'dark');
  await settingsMain(dark.page).waitFor();
  await screenshot(dark.page, 'settings-dark');
  await dark.page.goto(server.url + '/import');
  await dark.page.getByRole('dialog', { name: 'Import' }).getByRole('button', { name: 'Import data' }).waitFor();
  await screenshot(dark.page, 'settings-import-dark');
  await dark.context.close();
});

test('settings: Display Coins and Use Accounts take effect', async () => {
  const { context, page } = await open('/settings');
  const coins = page.getByRole('switch', { name: 'Display Coins' });
  assert.equal(await coins.isChecked(), true);
  await coins.click();
  await page.getByRole('switch', { name: 'Display Coins', checked: false }).waitFor();
  await page.goto(server.url + '/');
  await page.getByRole('button', { name: 'Rent $800', exact: true }).waitFor();
  await page.goto(server.url + '/settings');
  await page.getByRole('switch', { name: 'Display Coins' }).click();
  await page.getByRole('switch', { name: 'Display Coins', checked: true }).waitFor();

  await page.getByRole('switch', { name: 'Use Accounts' }).click();
  await page.getByRole('switch', { name: 'Use Accounts', checked: false }).waitFor();
  await settingsMain(page).getByRole('link', { name: 'Accounts', exact: true }).waitFor({ state: 'detached' });
  await page.goto(server.url + '/');
  await page.getByRole('main', { name: 'Insights' }).waitFor();
  await page.goto(server.url + '/settings');
  await page.getByRole('switch', { name: 'Use Accounts' }).click();
  await settingsMain(page).getByRole('link', { name: 'Accounts', exact: true }).waitFor();
  await page.goto(server.url + '/');
  await page.getByRole('button', { name: 'Rent $800.00', exact: true }).waitFor();
  await context.close();
});

test('export downloads a file equal to `brellow export`', async () => {
  const { context, page } = await open('/settings');
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    settingsMain(page).getByRole('link', { name: 'Export' }).click(),
  ]);
  assert.equal(download.suggestedFilename(), 'brellow_15-03-2026.csv');
  const fromPage = fs.readFileSync(await download.path(), 'utf8');
  const cliFile = path.join(dataDir, 'cli-export.csv');
  await runCli(dataDir, ['export', '-o', cliFile]);
  assert.equal(fromPage, fs.readFileSync(cliFile, 'utf8'));
  assert.match(fromPage, /Rent,800\.0,USD,expense/);
  const answer = await page.request.get(server.url + '/export');
  assert.equal(answer.headers()['content-type'], 'text/csv; charset=utf-8');
  await context.close();
});

test('the download is safe for spreadsheets unless that is switched off', async () => {
  await runCli(dataDir, ['add', 'expense', '3', '--note', '=HYPERLINK("x")']);
  const { context, page } = await open('/settings');
  const main = settingsMain(page);
  const exported = async () => {
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      main.getByRole('link', { name: 'Export' }).click(),
    ]);
    return fs.readFileSync(await download.path(), 'utf8');
  };
  const safe = main.getByRole('switch', { name: 'Safe for Spreadsheets' });
  assert.equal(await safe.isChecked(), true);
  assert.match(await exported(), /,"'=HYPERLINK\(""x""\)",3\.0,USD,expense,/);

  await safe.click();
  await main.getByRole('switch', { name: 'Safe for Spreadsheets', checked: false }).waitFor();
  const raw = await exported();
  assert.match(raw, /,"=HYPERLINK\(""x""\)",3\.0,USD,expense,/);
  assert.doesNotMatch(raw, /'=/);
  const cliFile = path.join(dataDir, 'cli-raw-export.csv');
  await runCli(dataDir, ['export', '-o', cliFile]);
  assert.equal(raw, fs.readFileSync(cliFile, 'utf8'), 'the command line keeps the plain file');

  // The choice stays for the next visit.
  await page.reload();
  assert.equal(await settingsMain(page).getByRole('switch', { name: 'Safe for Spreadsheets' }).isChecked(), false);
  await settingsMain(page).getByRole('switch', { name: 'Safe for Spreadsheets' }).click();
  await settingsMain(page).getByRole('switch', { name: 'Safe for Spreadsheets', checked: true }).waitFor();
  await context.close();
});

async function chooseFile(page, file) {
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    page.getByRole('dialog', { name: 'Import' }).getByRole('button', { name: 'Import data' }).click(),
  ]);
  await chooser.setFiles(file);
}

test('import: the sheet shows what a file holds, Close saves nothing, Save data saves', async () => {
  const file = writeFile('new.csv', [
    HEADER,
    '2026/03/12,🐷,Piggy Bank,🏦,Vault,Savings,50.0,USD,transfer,',
    '2026/03/13,🐷,Piggy Bank,🎁,Presents,Toy,12.0,USD,expense,',
    'someday,🐷,Piggy Bank,🎁,Presents,Broken row,1.0,USD,expense,',
  ]);
  const before = (await records('entries')).length;
  const { context, page } = await open('/settings');
  await settingsMain(page).getByRole('link', { name: 'Import' }).click();
  const sheet = page.getByRole('dialog', { name: 'Import' });
  await sheet.getByText('Brellow supports CSV data format.', { exact: false }).waitFor();
  const [template] = await Promise.all([
    page.waitForEvent('download'), sheet.getByRole('link', { name: 'Get template' }).click()]);
  assert.equal(template.suggestedFilename(), 'brellow-template.csv');
  await chooseFile(page, file);

  const summary = page.getByRole('dialog', { name: 'File Contains' });
  await summary.waitFor();
  await screenshot(page, 'settings-import-light');
  const counts = (await summary.getByRole('listitem').allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim());
  assert.deepEqual(counts, ['New Accounts 2', 'New Transactions 2', 'New Categories 1']);
  await summary.getByRole('button', { name: 'Close' }).click();
  await page.waitForURL(/\/settings\??$/);
  assert.equal(await page.getByRole('dialog').count(), 0);
  assert.equal((await records('entries')).length, before);
  assert.equal((await records('accounts')).some((a) => a.name === 'Piggy Bank'), false);

  await settingsMain(page).getByRole('link', { name: 'Import' }).click();
  // A file that no reader takes (a bank's CSV file opens its own step).
  await chooseFile(page, writeFile('wrong.csv', ['PK\u0003\u0004\u0000 a spreadsheet of its own kind']));
  const failed = page.getByRole('dialog', { name: 'Failed File Reading' });
  await failed.getByText('The file doesn’t match the Brellow template.', { exact: false }).waitFor();
  await failed.getByRole('button', { name: 'Back' }).click();
  await chooseFile(page, file);
  await page.getByRole('dialog', { name: 'File Contains' }).getByRole('button', { name: 'Save data' }).click();
  await page.waitForURL(/\/settings$/);
  await settingsMain(page).waitFor();
  assert.equal((await records('entries')).length, before + 3);  // a transfer is two legs
  const accounts = await records('accounts');
  assert.ok(accounts.some((a) => a.name === 'Vault') && accounts.some((a) => a.name === 'Piggy Bank'));
  await context.close();
});

test('language page: a new locale formats money at once, everywhere', async () => {
  const { context, page } = await open('/settings/language');
  const main = page.getByRole('main', { name: 'Language and Region' });
  await main.getByText('$1,234.56', { exact: true }).waitFor();
  await main.getByText('English (United States)', { exact: true }).first().waitFor();
  await screenshot(page, 'settings-language-light');
  await main.getByRole('combobox', { name: 'Language and Region' }).selectOption('de_DE');
  await page.getByRole('main', { name: 'Language and Region' }).getByText('1.234,56\u00a0$', { exact: true }).waitFor();
  await page.goto(server.url + '/');
  await page.getByRole('button', { name: /^Rent 800,00\s\$$/ }).waitFor();

  await page.goto(server.url + '/settings/language');
  await page.getByRole('combobox', { name: 'Sprache und Region' }).or(
    page.getByRole('combobox', { name: 'Language and Region' })).selectOption('en_US');
  await page.getByRole('main', { name: 'Language and Region' }).getByText('$1,234.56', { exact: true }).waitFor();
  await context.close();
});

test('danger zone: erase and reset ask first, then do what they say', async () => {
  const { context, page } = await open('/settings');
  const main = settingsMain(page);
  await main.getByRole('button', { name: 'Erase All Transactions' }).click();
  let dialog = page.getByRole('dialog', { name: 'Are you sure you want to erase all transactions?' });
  await dialog.waitFor();
  await screenshot(page, 'settings-erase-light');
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'hidden' });
  assert.ok((await records('entries')).length > 0);

  await main.getByRole('button', { name: 'Erase All Transactions' }).click();
  await dialog.getByRole('button', { name: 'Erase All Transactions' }).click();
  await dialog.waitFor({ state: 'hidden' });
  assert.deepEqual(await records('entries'), []);
  assert.ok((await records('accounts')).some((a) => a.name === 'Vault'));

  await runCli(dataDir, ['add', 'expense', '3', '--note', 'Again']);
  await settingsMain(page).getByRole('button', { name: 'Reset All Settings' }).click();
  dialog = page.getByRole('dialog', {
    name: 'Are you sure you want to erase all transactions and reset categories & accounts?' });
  await dialog.getByRole('button', { name: 'Reset All Settings' }).click();
  await dialog.waitFor({ state: 'hidden' });
  assert.deepEqual(await records('entries'), []);
  const accounts = await records('accounts');
  assert.equal(accounts.some((a) => a.name === 'Vault' || a.name === 'Piggy Bank'), false);
  assert.ok(accounts.length > 0);
  assert.equal((await records('categories')).some((c) => c.name === 'Presents'), false);
  await context.close();
});
