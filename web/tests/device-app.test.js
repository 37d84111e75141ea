// The whole app as a device of its own in Debian's Chromium, from `brellow serve --device`: the
// page's requests and event stream are answered in the page's worker by the app's own routes,
// with the store in the browser. Loaded once, it works with the server stopped and the network
// off, across a reload and a closed browser. Needs the WebAssembly build (scripts/test.sh).
'use strict';

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { startServer, screenshot, phoneOptions } = require('./helpers');

const root = path.resolve(__dirname, '..', '..');
const built = fs.existsSync(path.join(root, 'build-wasm', 'device', 'brellow.wasm'));
const skip = built ? false : 'no WebAssembly build: run scripts/build-wasm.sh';

const open = new Set();
after(async () => {
  for (const context of open) await context.close();
});

// A phone-sized browser with touch whose profile (its storage, its service worker) stays in
// `profile`.
async function phoneBrowser(profile, colorScheme = 'light') {
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
    ...phoneOptions(colorScheme),
  });
  open.add(context);
  context.on('close', () => open.delete(context));
  const page = context.pages()[0] || (await context.newPage());
  page.setDefaultTimeout(15000);
  return { context, page };
}

function keypad(page) {
  return page.getByRole('group', { name: 'Amount keypad' });
}

async function press(page, keys) {
  for (const k of keys) await keypad(page).getByRole('button', { name: k, exact: true }).click();
}

test('loaded once, the device adds an expense offline and keeps it across a closed browser', { skip }, async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'brellow-device-app-'));
  const server = await startServer({ args: ['--device'] });
  let { context, page } = await phoneBrowser(profile);
  await page.goto(server.url + '/');
  await page.getByRole('radio', { name: /Transactions & Accounts/ }).click();
  await page.getByRole('button', { name: 'Get Started' }).click();
  let main = page.getByRole('main', { name: 'Balance' });
  await main.getByRole('heading', { name: 'No Transactions Yet' }).waitFor();
  // The onboarding reached the browser's store, not the server's.
  assert.equal(JSON.parse(await server.cli(['prefs', 'get', 'isOnboarded'])), null);

  // No server and no network from here on.
  assert.equal(await server.stop(), 0);
  await context.setOffline(true);
  await page.reload();
  await main.getByRole('heading', { name: 'No Transactions Yet' }).waitFor();

  await page.getByRole('button', { name: 'New transaction' }).click();
  const sheet = page.getByRole('dialog', { name: 'New Transaction' });
  await sheet.waitFor();
  await press(page, ['1', '2', '.', '5']);
  await sheet.getByText('$12.5', { exact: true }).waitFor();
  await screenshot(page, 'device-entry-light');
  await sheet.getByRole('button', { name: 'Save' }).click();
  await sheet.waitFor({ state: 'detached' });
  let today = main.getByRole('region', { name: /^Today/ });
  await today.getByRole('button', { name: /\$12\.50$/ }).waitFor();
  await main.getByRole('paragraph').first().and(main.getByText('-$12.50', { exact: true })).waitFor();
  await screenshot(page, 'device-balance-light');

  // A link of the app is a page of the device too.
  await page.getByRole('link', { name: 'Insights' }).click();
  let insights = page.getByRole('main', { name: 'Insights' });
  await insights.getByRole('listitem').filter({ hasText: /Home\s+1\s+\$12/ }).waitFor();
  await insights.getByText('$12.50', { exact: true }).waitFor();
  assert.match(page.url(), /\/insights$/);
  await screenshot(page, 'device-insights-light');
  await context.close();

  ({ context, page } = await phoneBrowser(profile, 'dark'));
  await context.setOffline(true);
  await page.goto(server.url + '/');
  main = page.getByRole('main', { name: 'Balance' });
  today = main.getByRole('region', { name: /^Today/ });
  insights = page.getByRole('main', { name: 'Insights' });
  await today.getByRole('button', { name: /\$12\.50$/ }).waitFor();
  await main.getByRole('paragraph').first().and(main.getByText('-$12.50', { exact: true })).waitFor();
  await screenshot(page, 'device-balance-dark');
  await page.getByRole('link', { name: 'Insights' }).click();
  await insights.getByRole('listitem').filter({ hasText: /Home\s+1\s+\$12/ }).waitFor();
  await insights.getByText('$12.50', { exact: true }).waitFor();
  await screenshot(page, 'device-insights-dark');
  // Back is the balance screen again, drawn by the device.
  await page.goBack();
  await today.getByRole('button', { name: /\$12\.50$/ }).waitFor();
  await context.close();
  fs.rmSync(profile, { recursive: true, force: true });
});

test('a browser that cannot run the device gets the server\'s app with a notice', { skip }, async () => {
  const server = await startServer({ args: ['--device'] });
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
  try {
    // No service workers: the device cannot take the page's requests.
    const context = await browser.newContext({ viewport: { width: 390, height: 844 }, serviceWorkers: 'block', locale: 'en-US' });
    const page = await context.newPage();
    await page.goto(server.url + '/');
    await page.getByRole('radio', { name: /Transactions & Accounts/ }).click();
    await page.getByRole('button', { name: 'Get Started' }).click();
    await page.getByRole('main', { name: 'Balance' }).waitFor();
    await page.getByRole('status').filter({ hasText: "shows the server's copy" }).waitFor();
    // The server's own store took the onboarding.
    assert.equal(JSON.parse(await server.cli(['prefs', 'get', 'isOnboarded'])), true);
    await screenshot(page, 'device-fallback-light');
  } finally {
    await browser.close();
    await server.stop();
  }
});
