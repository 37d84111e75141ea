// The feedback banner on the balance screen: it needs four transactions and no recent answer;
// "Not Really" swaps the pair, "Not Now" hides it for good, "Absolutely" opens the review page.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { runCli, phone, screenshot, serveForFile } = require('./helpers');

const reviewPage = 'https://review.example/brellow';
const app = serveForFile('feedback', {
  faketime: '@2026-03-15 12:00:00',
  async seed(dataDir) {
    fs.writeFileSync(path.join(dataDir, 'config.json'), JSON.stringify({ storePageUrl: reviewPage, supportEmail: 'help@brellow.example' }));
    await runCli(dataDir, ['init']);
    for (const [amount, day] of [['4', '01'], ['5', '02'], ['6', '03']])
      await runCli(dataDir, ['add', 'expense', amount, '--category', 'Coffee', '--date', `2026-03-${day}`]);
  },
});

async function openBalance(colorScheme = 'light') {
  const context = await phone(app.browser, colorScheme);
  await context.route('https://review.example/**', (route) => route.fulfill({ body: 'review' }));
  const page = await context.newPage();
  await page.goto(app.server.url + '/');
  const main = page.getByRole('main', { name: 'Balance' });
  await main.getByRole('list').first().waitFor();
  return { context, page, main };
}

const bannerTitle = (main) => main.getByRole('heading', { name: 'Enjoying Brellow?' });

test('the fourth transaction brings the banner; Not Really swaps the pair; Not Now hides it for good', async () => {
  const { context, page, main } = await openBalance();
  await main.getByRole('button', { name: /^Coffee/ }).nth(2).waitFor();
  assert.equal(await bannerTitle(main).count(), 0, 'three transactions show no banner');

  await app.server.cli(['add', 'expense', '7', '--category', 'Coffee', '--date', '2026-03-04']);
  await bannerTitle(main).waitFor({ timeout: 10000 });
  await main.getByText('Your feedback helps the app grow.').waitFor();
  await main.getByRole('link', { name: 'Absolutely' }).waitFor();
  await screenshot(page, 'feedback-banner-light');

  await main.getByRole('button', { name: 'Not Really' }).click();
  await main.getByRole('button', { name: 'Not Now' }).waitFor();
  const mail = await main.getByRole('link', { name: 'Share your Thoughts' }).getAttribute('href');
  assert.match(mail, /^mailto:help@brellow\.example\?subject=Brellow%20app%20feedback&body=%0D%0A%0D%0A-+%0D%0AApp%20version%3A%20/);
  assert.equal(await main.getByRole('link', { name: 'Absolutely' }).count(), 0);
  assert.equal(JSON.parse(await app.server.cli(['prefs', 'get', 'reviewTimestamp'])), null, 'Not Really stores nothing');

  await main.getByRole('button', { name: 'Not Now' }).click();
  await bannerTitle(main).waitFor({ state: 'detached' });
  assert.notEqual(JSON.parse(await app.server.cli(['prefs', 'get', 'reviewTimestamp'])), null);
  await page.reload();
  await main.getByRole('button', { name: /^Coffee/ }).first().waitFor();
  await page.waitForTimeout(500);
  assert.equal(await bannerTitle(main).count(), 0);
  await context.close();
});

test('Absolutely opens the review page in a new tab and the banner goes', async () => {
  await app.server.cli(['prefs', 'unset', 'reviewTimestamp']);
  const { context, main } = await openBalance('dark');
  await bannerTitle(main).waitFor();
  await screenshot(main.page(), 'feedback-banner-dark');
  const [review] = await Promise.all([
    context.waitForEvent('page'),
    main.getByRole('link', { name: 'Absolutely' }).click(),
  ]);
  assert.equal(review.url(), reviewPage);
  await bannerTitle(main).waitFor({ state: 'detached' });
  assert.notEqual(JSON.parse(await app.server.cli(['prefs', 'get', 'reviewTimestamp'])), null);
  await context.close();
});
