// Exchange rates on a fresh install without an app id: the first start takes the reference rates
// from a stand-in for the European Central Bank's daily document on loopback, and the currency
// screen says when; where they could never be fetched, it says so.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startServer, runCli, launchBrowser, openPage, screenshot } = require('./helpers');

// A dollar is 0.8 euro; a yen is 1/150 euro, so 120 yen to the dollar.
const REFERENCE = `<?xml version="1.0" encoding="UTF-8"?>
<gesmes:Envelope xmlns:gesmes="http://www.gesmes.org/xml/2002-08-01" xmlns="http://www.ecb.int/vocabulary/2002-08-01/eurofxref">
  <gesmes:subject>Reference rates</gesmes:subject>
  <Cube><Cube time="2026-03-13"><Cube currency="USD" rate="1.25"/><Cube currency="JPY" rate="150"/></Cube></Cube>
</gesmes:Envelope>`;

let browser;
let reference;
const asked = [];

before(async () => {
  reference = http.createServer((request, response) => {
    asked.push(request.url);
    response.writeHead(200, { 'Content-Type': 'text/xml' });
    response.end(REFERENCE);
  });
  await new Promise((done) => reference.listen(0, '127.0.0.1', done));
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (reference) reference.close();
});

const currencyScreen = (page) => page.getByRole('main', { name: 'Currency' });

test('the first start takes the reference rates, and the currency screen says when', async () => {
  const url = `http://127.0.0.1:${reference.address().port}/stats/eurofxref/eurofxref-daily.xml`;
  const server = await startServer({ env: { BRELLOW_ECB_RATES_URL: url } });
  const { context, page } = await openPage(browser, server.url + '/');
  await page.getByRole('radio', { name: /Transactions & Accounts/ }).click();
  await page.getByRole('button', { name: 'Get Started' }).click();
  await page.getByRole('button', { name: 'New transaction' }).waitFor();

  let rates = {};
  for (let i = 0; i < 50 && rates.EUR !== 0.8; i++) {
    if (i) await new Promise((r) => setTimeout(r, 100));
    const stored = JSON.parse(await server.cli(['records', 'currencies']));
    rates = Object.fromEntries(stored.map((c) => [c.code, c.rate]));
  }
  assert.deepEqual(asked, ['/stats/eurofxref/eurofxref-daily.xml']);
  assert.equal(rates.EUR, 0.8);
  assert.equal(rates.JPY, 120);
  assert.equal(rates.USD, 1);

  await page.goto(server.url + '/currencies');
  await currencyScreen(page).getByText('Rates updated').waitFor();
  // Within the second of the update the formatter says "in 0 seconds", as the platform's does.
  await currencyScreen(page).getByText(/^(now|in 0 seconds|\d+ seconds? ago)$/).waitFor();
  assert.equal(await currencyScreen(page).getByText('Never', { exact: true }).count(), 0);
  await screenshot(page, 'currencies-rates-updated-light');
  await context.close();
  assert.equal(await server.stop(), 0);
});

test('rates that could never be fetched are said to be never updated', async () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'brellow-rates-'));
  await runCli(dataDir, ['init']);
  const server = await startServer({ dataDir });
  for (const scheme of ['light', 'dark']) {
    const { context, page } = await openPage(browser, server.url + '/currencies', scheme);
    await currencyScreen(page).getByText('Rates updated').waitFor();
    await currencyScreen(page).getByText('Never', { exact: true }).waitFor();
    await screenshot(page, 'currencies-rates-never-' + scheme);
    await context.close();
  }
  assert.equal(await server.stop(), 0);
});
