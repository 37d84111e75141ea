// The app frame in a real browser: onboarding, the root frame, sessions, live updates, security.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, phone, screenshot } = require('./helpers');

let server;
let browser;

before(async () => {
  [server, browser] = await Promise.all([startServer(), launchBrowser()]);
});

after(async () => {
  if (browser) await browser.close();
  if (server) assert.equal(await server.stop(), 0, 'the server stops cleanly');
});

// CSP violations show as console errors; none may happen.
function watchConsole(page) {
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  page.on('pageerror', (e) => problems.push(String(e)));
  return problems;
}

test('onboarding: texts, the button rule, then the root frame', async () => {
  const context = await phone(browser);
  const page = await context.newPage();
  const problems = watchConsole(page);
  const response = await page.goto(server.url + '/');
  const csp = response.headers()['content-security-policy'];
  assert.match(csp, /script-src 'self'/);
  assert.doesNotMatch(csp, /unsafe/);

  for (const text of ['Brellow', 'Own your month.', 'Lightweight & Fast', 'App size is only 6 MB.',
    'Cloud Data Storing', 'No extra registration is needed.', 'Respects Privacy', 'No trackers & ads.',
    'What do you want to track', 'You can change this from settings later.', 'Expense & income.',
    'Expense, income, & balance.']) {
    await page.getByText(text, { exact: true }).first().waitFor();
  }
  const waiting = page.getByRole('button', { name: 'Select an Option to Continue' });
  assert.equal(await waiting.isDisabled(), true);
  await screenshot(page, 'onboarding-light');

  await page.getByRole('radio', { name: /Transactions & Accounts/ }).click();
  await page.getByRole('radio', { name: /Transactions & Accounts/, checked: true }).waitFor();
  assert.equal(await page.getByRole('radio', { name: /^Transactions Expense & income/ }).getAttribute('aria-checked'), 'false');
  const start = page.getByRole('button', { name: 'Get Started' });
  assert.equal(await start.isEnabled(), true);
  assert.equal(JSON.parse(await server.cli(['prefs', 'get', 'useAccounts'])), true);
  await screenshot(page, 'onboarding-chosen-light');

  await start.click();
  await page.getByRole('button', { name: 'Menu' }).waitFor();
  await page.getByRole('button', { name: 'New transaction' }).waitFor();
  await page.getByRole('main', { name: 'Balance' }).getByText('No Transactions Yet').waitFor();
  assert.equal(JSON.parse(await server.cli(['prefs', 'get', 'isOnboarded'])), true);
  await screenshot(page, 'root-light');

  // The menu: its entries are there; Settings stays disabled until its screen exists.
  await page.getByRole('button', { name: 'Menu' }).click();
  const items = page.getByRole('menuitem');
  assert.deepEqual(await items.allTextContents().then((t) => t.map((s) => s.trim())),
    ['Search', 'Recurrings', 'Budget', 'Settings']);
  assert.equal(await page.getByRole('menuitem', { name: 'Search' }).getAttribute('href'), '/search');
  assert.equal(await page.getByRole('menuitem', { name: 'Recurrings' }).getAttribute('href'), '/recurrings');
  assert.equal(await page.getByRole('menuitem', { name: 'Budget' }).getAttribute('href'), '/budget');
  await screenshot(page, 'root-menu-light');
  await page.keyboard.press('Escape');
  assert.equal(await page.getByRole('menu').count(), 0);

  // The plus opens the sheet, a dialog with a title; Escape closes it.
  await page.getByRole('button', { name: 'New transaction' }).click();
  await page.getByRole('dialog', { name: 'New Transaction' }).waitFor();
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'hidden' });

  // A secondary click opens the menu of types (with transfers, since accounts are used).
  await page.getByRole('button', { name: 'New transaction' }).click({ button: 'right' });
  assert.deepEqual(await page.getByRole('menuitem').allTextContents().then((t) => t.map((s) => s.trim())),
    ['Expense', 'Income', 'Transfer']);
  await page.getByRole('menuitem', { name: 'Income' }).click();
  await page.getByRole('dialog', { name: 'New Transaction' }).getByRole('button', { name: 'Salary' }).waitFor();

  assert.deepEqual(problems, []);
  await context.close();
});

test('each browser is a session of its own', async () => {
  const first = await phone(browser);
  const second = await phone(browser, 'dark');
  for (const context of [first, second]) {
    const page = await context.newPage();
    await page.goto(server.url + '/');
    await page.getByRole('button', { name: 'New transaction' }).waitFor();
  }
  const dark = second.pages()[0];
  await dark.getByText('No Transactions Yet').waitFor();
  await screenshot(dark, 'root-dark');
  const cookie = async (context) => (await context.cookies()).find((c) => c.name === 'brellow_session');
  const [a, b] = [await cookie(first), await cookie(second)];
  assert.ok(a && b);
  assert.notEqual(a.value, b.value);
  assert.equal(a.httpOnly, true);
  assert.equal(a.sameSite, 'Strict');
  await first.close();
  await second.close();
});

test('a transaction added by the command line shows within 2 seconds', async () => {
  const context = await phone(browser);
  const page = await context.newPage();
  await page.goto(server.url + '/');
  const home = page.getByRole('main', { name: 'Balance' });
  await home.getByText('No Transactions Yet').waitFor();
  const before = await page.request.get(server.url + '/api/state/balance').then((r) => r.json());
  assert.equal(before.sections.length, 0);

  await server.cli(['add', 'expense', '5', '--note', 'coffee']);
  const added = Date.now();
  await home.getByRole('list').waitFor({ timeout: 2000 });
  assert.ok(Date.now() - added <= 2000);
  assert.equal(await home.getByText('No Transactions Yet').count(), 0);
  const after = await page.request.get(server.url + '/api/state/balance').then((r) => r.json());
  assert.equal(after.sections.length, 1);
  await context.close();
});

test('a page whose server restarts reconnects and catches up', async () => {
  const context = await phone(browser);
  const page = await context.newPage();
  await page.goto(server.url + '/');
  await page.getByRole('main', { name: 'Balance' }).getByRole('list').waitFor();
  const before = (await context.cookies()).find((c) => c.name === 'brellow_session').value;

  // While the server is away the store changes; the new server knows neither browser nor page.
  const { dataDir, port } = server;
  assert.equal(await server.stop({ keepData: true }), 0);
  const added = await server.cli(['add', 'income', '7', '--note', 'while away']);
  server = await startServer({ dataDir, port });
  assert.equal(server.dataDir, dataDir);

  // The stream reconnects, the page gets a session of the new server and fetches what changed.
  await page.waitForResponse((r) => r.url().includes('/balance/feed') && r.status() === 200, { timeout: 10000 });
  const after = (await context.cookies()).find((c) => c.name === 'brellow_session').value;
  assert.notEqual(after, before);
  const ids = async () => {
    const state = await page.request.get(server.url + '/api/state/balance').then((r) => r.json());
    return JSON.stringify(state.sections);
  };
  const deadline = Date.now() + 5000;
  while (!(await ids()).includes(added.trim()) && Date.now() < deadline) await page.waitForTimeout(100);
  assert.ok((await ids()).includes(added.trim()));
  await context.close();
});

test('a cross-site request changes nothing', async () => {
  const before = await server.cli(['prefs', 'get', 'useAccounts']);
  const context = await phone(browser);
  const page = await context.newPage();
  // localhost is another origin than 127.0.0.1: a page there posting to the app is cross-site.
  const foreign = server.url.replace('127.0.0.1', 'localhost');
  await page.goto(foreign + '/static/css/app.css');
  // The answer is withheld from the other origin either way; what counts is that nothing changed.
  await page.evaluate(async (target) => {
    await fetch(target + '/onboarding/layout', { method: 'POST', mode: 'no-cors', body: new URLSearchParams('layout=0') })
      .catch(() => {});
  }, server.url);
  const direct = await context.request.post(server.url + '/onboarding/layout', {
    headers: { Origin: 'http://evil.example', 'Content-Type': 'application/x-www-form-urlencoded' },
    data: 'layout=0',
  });
  assert.equal(direct.status(), 403);
  assert.equal(await server.cli(['prefs', 'get', 'useAccounts']), before);
  await context.close();
});

test('screenshots in the dark', async () => {
  const context = await phone(browser, 'dark');
  const page = await context.newPage();
  await page.goto(server.url + '/');
  await page.getByRole('button', { name: 'New transaction' }).waitFor();
  await page.getByRole('button', { name: 'New transaction' }).click();
  await page.getByRole('dialog', { name: 'New Transaction' }).waitFor();
  await page.waitForTimeout(300);
  await screenshot(page, 'root-sheet-dark');
  await context.close();

  // The onboarding of a fresh data folder, in the dark.
  const fresh = await startServer();
  try {
    const dark = await phone(browser, 'dark');
    const onboarding = await dark.newPage();
    await onboarding.goto(fresh.url + '/');
    await onboarding.getByText('Own your month.').waitFor();
    await screenshot(onboarding, 'onboarding-dark');
    await dark.close();
  } finally {
    assert.equal(await fresh.stop(), 0);
  }
});
