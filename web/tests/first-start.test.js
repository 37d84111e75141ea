// A first start whose cloud database cannot be reached: the app waits rather than seeding
// defaults that would double the cloud's, and the user may start offline instead.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startServer, launchBrowser, phone, screenshot, runCli } = require('./helpers');

test('a first start waits for an unreachable cloud until the user starts offline', async () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'brellow-first-start-'));
  // Nothing listens on loopback's discard port: every question to the cloud fails at once.
  fs.writeFileSync(path.join(dataDir, 'config.json'),
    JSON.stringify({ cloud: { url: 'postgresql://brellow@127.0.0.1:9/brellow', timeout: 2 } }));
  const [server, browser] = await Promise.all([startServer({ dataDir }), launchBrowser()]);
  try {
    for (const scheme of ['dark', 'light']) {
      const context = await phone(browser, scheme);
      const page = await context.newPage();
      page.setDefaultTimeout(10000);
      await page.goto(server.url + '/');
      if (scheme === 'dark') {
        await page.getByRole('radio', { name: /Transactions & Accounts/ }).click();
        await page.getByRole('button', { name: 'Get Started' }).click();
      }
      const main = page.getByRole('main', { name: 'Balance' });
      await main.getByRole('heading', { name: 'Syncing from Cloud' }).waitFor();
      await main.getByRole('button', { name: 'Start Offline' }).waitFor();
      await screenshot(page, `first-start-waiting-${scheme}`);
      await context.close();
    }
    const accounts = JSON.parse(await runCli(dataDir, ['records', 'accounts']));
    assert.equal(accounts.length, 0, 'nothing seeded while the cloud may hold the data');

    const context = await phone(browser);
    const page = await context.newPage();
    page.setDefaultTimeout(10000);
    await page.goto(server.url + '/');
    const main = page.getByRole('main', { name: 'Balance' });
    await main.getByRole('button', { name: 'Start Offline' }).click();
    await main.getByRole('heading', { name: 'No Transactions Yet' }).waitFor();
    assert.equal(await main.getByRole('button', { name: 'Start Offline' }).count(), 0);
    const seeded = JSON.parse(await runCli(dataDir, ['records', 'accounts']));
    assert.deepEqual(seeded.map((a) => a.name).sort(), ['Bank Account', 'Cash']);
    await screenshot(page, 'first-start-offline-light');
    await context.close();
  } finally {
    await browser.close();
    assert.equal(await server.stop(), 0);
  }
});
