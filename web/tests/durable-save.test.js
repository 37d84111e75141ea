// A save that the page has shown as done outlives the server: it is killed with SIGKILL the
// moment the save's answer reaches the browser, started again on the same data folder, and the
// transaction is there, in the store and in the feed.
'use strict';

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startServer, runCli, launchBrowser, phone } = require('./helpers');

let browser;
let server;

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
});

test('a saved transaction is kept when the server is killed right after the answer', async () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'brellow-durable-'));
  await runCli(dataDir, ['init']);
  [server, browser] = await Promise.all([startServer({ dataDir }), launchBrowser()]);
  const context = await phone(browser);
  const page = await context.newPage();
  await page.goto(server.url + '/');

  await page.getByRole('button', { name: 'New transaction' }).click();
  const dialog = page.getByRole('dialog', { name: 'New Transaction' });
  await dialog.waitFor();
  const pad = page.getByRole('group', { name: 'Amount keypad' });
  for (const k of ['4', '2']) await pad.getByRole('button', { name: k, exact: true }).click();
  await dialog.getByText('$42', { exact: true }).waitFor();

  const answered = page.waitForResponse((r) => r.url().endsWith('/entry/save'));
  await dialog.getByRole('button', { name: 'Save' }).click();
  assert.equal((await answered).status(), 200);
  await server.kill('SIGKILL');
  await dialog.waitFor({ state: 'detached' });
  await context.close();

  const stored = JSON.parse(await runCli(dataDir, ['records', 'entries']));
  assert.deepEqual(stored.map((e) => e.amount), [42]);

  server = await startServer({ dataDir });
  const again = await phone(browser);
  const reopened = await again.newPage();
  await reopened.goto(server.url + '/');
  await reopened.getByRole('main', { name: 'Balance' }).getByText('-$42.00', { exact: true }).first().waitFor();
  await again.close();
});
