// Every screen and sheet checked by axe-core in light and dark: text contrast, a level-one heading
// and the rest of its rules; and the palette's text colours against its backgrounds.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { runCli, serveForFile, transactionsFile, axeViolations, contrast } = require('./helpers');

const app = serveForFile('a11y', {
  faketime: '@2026-03-15 12:00:00',
  async seed(dataDir) {
    await runCli(dataDir, ['init']);
    const categories = ['Home', 'Groceries', 'Coffee', 'Car', 'Taxi', 'Health'];
    const rows = ['2026/03/15,💵,Cash,💼,Salary,Paycheck,100.0,USD,income,'];
    for (let i = 1; i <= 12; i++) {
      const day = String(1 + (i % 14)).padStart(2, '0');
      rows.push(`2026/03/${day},💳,Bank Account,🏷️,${categories[i % categories.length]},Item ${i},${i}.0,USD,expense,${i % 5 ? '' : 'monthly'}`);
    }
    rows.push('2025/11/02,💳,Bank Account,🏷️,Car,Repair,80.0,USD,expense,');
    await runCli(dataDir, ['import', transactionsFile(dataDir, rows)]);
    await runCli(dataDir, ['budget', 'set', '500']);
    await runCli(dataDir, ['budget', 'category', 'Groceries', '20']);
  },
});

const schemes = ['light', 'dark'];

// Each state: an address and what to do there before the check, through roles and names.
const states = [
  ['balance with the feedback banner', '/', async (page) => {
    await page.getByRole('heading', { name: 'Enjoying Brellow?' }).waitFor();
  }],
  ['the home menu', '/', async (page) => {
    await page.getByRole('button', { name: 'Menu' }).click();
    await page.getByRole('menuitem', { name: 'Settings' }).waitFor();
  }],
  ['insights, a month', '/insights', null],
  ['insights, a year', '/insights?period=yearly', null],
  ['the entry sheet', '/', async (page) => {
    await page.getByRole('button', { name: 'New transaction' }).click();
    await page.getByRole('group', { name: 'Amount keypad' }).waitFor();
  }],
  ['the category picker', '/', async (page) => {
    await page.getByRole('button', { name: 'New transaction' }).click();
    await page.getByRole('dialog', { name: 'New Transaction' }).getByRole('button', { name: 'Home', exact: true }).click();
    await page.getByRole('dialog', { name: 'Category' }).getByRole('tab', { name: 'Expense' }).waitFor();
  }],
  ['the budget', '/budget', null],
  ['the budget editor', '/budget', async (page) => {
    await page.getByRole('main').getByRole('button', { name: /^Groceries/ }).click();
    await page.getByRole('dialog').getByRole('textbox').waitFor();
  }],
  ['accounts', '/accounts', null],
  ['the account editor', '/accounts', async (page) => {
    await page.getByRole('main').getByRole('button', { name: /^Cash/ }).first().click();
    await page.getByRole('dialog').waitFor();
  }],
  ['categories', '/categories', null],
  ['settings', '/settings', null],
  ['language and region', '/settings/language', null],
  ['a category list', '/entries', null],
  ['recurrings', '/recurrings', null],
  ['search results', '/search?q=Item', null],
  ['currencies', '/currencies', null],
];

for (const scheme of schemes) {
  test(`axe finds nothing on any screen or sheet (${scheme})`, async () => {
    const found = [];
    for (const [name, address, prepare] of states) {
      const { context, page } = await app.open(address, scheme);
      await page.getByRole('banner').waitFor();
      if (prepare) await prepare(page);
      // Once sheets and menus have come in.
      await page.waitForTimeout(400);
      for (const line of await axeViolations(page)) found.push(`${name}: ${line}`);
      await context.close();
    }
    assert.deepEqual(found, []);
  });
}

// The palette itself: each text colour on each background of the same scheme.
for (const scheme of schemes) {
  test(`every text colour is at least 4.5:1 on every background (${scheme})`, async () => {
    const { context, page } = await app.open('/settings', scheme);
    const colours = await page.evaluate(() => {
      const probe = document.createElement('span');
      document.body.appendChild(probe);
      const read = (name) => {
        probe.style.color = `var(${name})`;
        return getComputedStyle(probe).color.match(/\d+/g).slice(0, 3).map(Number);
      };
      const out = {};
      for (const n of ['--text', '--text-secondary', '--accent', '--positive', '--destructive', '--bg', '--bg-grouped', '--bg-elevated', '--bg-sheet', '--bg-menu']) out[n] = read(n);
      probe.remove();
      return out;
    });
    const low = [];
    for (const fg of ['--text', '--text-secondary', '--accent', '--positive', '--destructive']) {
      for (const bg of ['--bg', '--bg-grouped', '--bg-elevated', '--bg-sheet', '--bg-menu']) {
        const ratio = contrast(colours[fg], colours[bg]);
        if (ratio < 4.5) low.push(`${fg} on ${bg}: ${ratio.toFixed(2)}`);
      }
    }
    assert.deepEqual(low, []);
    await context.close();
  });
}

test('balance and insights have one level-one heading: the screen\'s title in the top bar', async () => {
  for (const [address, name] of [['/', 'Balance'], ['/insights', 'Insights'], ['/insights?period=yearly', 'Insights']]) {
    const { context, page } = await app.open(address);
    const headings = page.getByRole('heading', { level: 1 });
    await headings.first().waitFor({ state: 'attached' });
    assert.deepEqual(await headings.allTextContents().then((t) => t.map((s) => s.trim())), [name], address);
    assert.equal(await page.getByRole('banner').getByRole('heading', { level: 1, name }).count(), 1, address);
    await context.close();
  }
});
