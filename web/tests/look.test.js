// How the screens look on a phone, light and dark: the entry sheet's big amount and selectors,
// the home menu, the budget's small pie, the room below the last row, the feedback banner's place
// and the shipped font. The server's clock starts on 15 March 2026 at noon (UTC).
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { phone, screenshot, serveForFile, transactionsFile, pixelsOf, contrast } = require('./helpers');

const schemes = ['light', 'dark'];

const app = serveForFile('look', {
  faketime: '@2026-03-15 12:00:00',
  async seed(dataDir) {
    const { runCli } = require('./helpers');
    await runCli(dataDir, ['init']);
    const rows = ['2026/03/15,💵,Cash,💼,Salary,Paycheck,100.0,USD,income,'];
    const categories = ['Home', 'Groceries', 'Coffee', 'Car', 'Taxi', 'Health', 'Sport', 'Tech', 'Gifts', 'Pets'];
    for (let i = 1; i <= 30; i++) {
      const day = String(1 + (i % 14)).padStart(2, '0');
      rows.push(`2026/03/${day},💳,Bank Account,🏷️,${categories[i % categories.length]},Item ${i},${i}.0,USD,expense,`);
    }
    await runCli(dataDir, ['import', transactionsFile(dataDir, rows)]);
    await runCli(dataDir, ['budget', 'set', '500']);
    // The banner has tests of its own below; elsewhere it would only push the feed down.
    await runCli(dataDir, ['prefs', 'set', 'reviewTimestamp', '2026-03-01', '--type', 'date']);
  },
});

async function openEntrySheet(page) {
  await page.getByRole('button', { name: 'New transaction' }).click();
  const dialog = page.getByRole('dialog', { name: 'New Transaction' });
  await dialog.getByRole('group', { name: 'Amount keypad' }).waitFor();
  return dialog;
}

async function typeKeys(dialog, keys) {
  const pad = dialog.getByRole('group', { name: 'Amount keypad' });
  for (const k of keys) await pad.getByRole('button', { name: k, exact: true }).click();
}

// Where the text of `locator` is drawn, clipped or not, and the box of the dialog around it.
function textExtent(locator) {
  return locator.evaluate((el) => {
    const range = document.createRange();
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    const nodes = [];
    while (walker.nextNode()) if (walker.currentNode.data.trim()) nodes.push(walker.currentNode);
    range.setStart(nodes[0], 0);
    range.setEnd(nodes[nodes.length - 1], nodes[nodes.length - 1].length);
    const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
    const text = range.getBoundingClientRect();
    el = nodes[0].parentElement;
    const box = el.closest('dialog').getBoundingClientRect();
    return { left: text.left, right: text.right, lines: lines.size, boxLeft: box.left, boxRight: box.right, size: parseFloat(getComputedStyle(el).fontSize) };
  });
}

for (const scheme of schemes) {
  test(`a 12-digit amount shrinks to fit the entry sheet on one line (${scheme})`, async () => {
    const { context, page } = await app.open('/', scheme);
    const dialog = await openEntrySheet(page);
    await typeKeys(dialog, ['5']);
    const amount = dialog.getByRole('button', { name: '$5', exact: true });
    await amount.waitFor();
    const small = await textExtent(amount);
    await typeKeys(dialog, '99999999999'.split(''));
    const big = dialog.getByRole('button', { name: '$599999999999', exact: true });
    await big.waitFor();
    await page.waitForTimeout(100);
    const extent = await textExtent(big);
    assert.equal(extent.lines, 1, 'one line');
    assert.ok(extent.left >= extent.boxLeft + 8 && extent.right <= extent.boxRight - 8,
      `the amount ${JSON.stringify(extent)} lies inside the sheet`);
    assert.ok(extent.size < small.size, 'the long amount is drawn smaller than a short one');
    await screenshot(page, `look-entry-long-amount-${scheme}`);

    // Deleting digits lets it grow again.
    await typeKeys(dialog, Array(11).fill('Delete'));
    await amount.waitFor();
    assert.equal((await textExtent(amount)).size, small.size);
    await context.close();
  });
}

// Which of an element's parts are cut short (an ellipsis or a clip).
function cutParts(locator) {
  return locator.evaluate((el) => [...el.querySelectorAll('*')].filter((e) => e.scrollWidth > e.clientWidth + 0.5).length);
}

test('the entry sheet shows short account and category names whole, and a short one beside a long one', async () => {
  const long = 'Joint Account for the Holidays';
  for (const [account, whole] of [['Bank Account', ['Bank Account', 'Home']], [long, ['Home']]]) {
    if (account !== 'Bank Account') await app.server.cli(['account', 'edit', 'Bank Account', '--name', account]);
    const { context, page } = await app.open('/');
    const dialog = await openEntrySheet(page);
    for (const name of whole) assert.equal(await cutParts(dialog.getByRole('button', { name, exact: true })), 0, `"${name}" is whole`);
    if (account === long) {
      const cut = dialog.getByRole('button', { name: long, exact: true });
      assert.ok((await cut.boundingBox()).width > 150, 'the long name takes the room left');
      await screenshot(page, 'look-entry-long-account-light');
      await app.server.cli(['account', 'edit', long, '--name', 'Bank Account']);
    }
    await context.close();
  }
});

test('home menu items are not underlined like links', async () => {
  const { context, page } = await app.open('/');
  await page.getByRole('button', { name: 'Menu' }).click();
  const items = page.getByRole('menu').getByRole('menuitem');
  await items.first().waitFor();
  const underlined = await items.evaluateAll((els) => els.filter((el) =>
    [el, ...el.querySelectorAll('*')].some((e) => getComputedStyle(e).textDecorationLine !== 'none')).length);
  assert.equal(underlined, 0);
  await screenshot(page, 'look-menu-light');
  await context.close();
});

// WCAG's 3:1 for the parts of a graphic: the small pie stands out from the row behind it.
for (const scheme of schemes) {
  test(`the budget's small pie stands out from its row (${scheme})`, async () => {
    const { context, page } = await app.open('/budget', scheme);
    const pie = page.getByRole('main').getByRole('img', { name: /of the budget$/ });
    await pie.waitFor();
    const box = await pie.boundingBox();
    const pad = 3;
    const pixels = await pixelsOf(page, { x: box.x - pad, y: box.y - pad, width: box.width + 2 * pad, height: box.height + 2 * pad });
    const background = pixels[0];
    const best = Math.max(...pixels.map((p) => contrast(p, background)));
    assert.ok(best >= 3, `the pie's strongest contrast with its row is ${best.toFixed(2)}:1`);
    await screenshot(page, `look-budget-${scheme}`);
    await context.close();
  });
}

// The fonts Chromium drew each element's text with, by CSS selector.
async function drawnFonts(page, selectors) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('DOM.enable');
  await cdp.send('CSS.enable');
  const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
  const out = [];
  for (const selector of selectors) {
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
    out.push(fonts.map((f) => f.familyName));
  }
  await cdp.detach();
  return out;
}

test('text is drawn in the font the app ships, from the app itself, in every weight, with tabular figures', async () => {
  const context = await phone(app.browser);
  const page = await context.newPage();
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  const fontAnswers = [];
  page.on('response', (r) => { if (r.request().resourceType() === 'font') fontAnswers.push([r.url(), r.status(), r.headers()['content-type']]); });
  await page.goto(app.server.url + '/');
  const main = page.getByRole('main', { name: 'Balance' });
  await main.getByRole('list').first().waitFor();
  await page.evaluate(() => document.fonts.ready);

  // Text of each weight the screens use, found by its role.
  const probes = [
    main.getByRole('button', { name: /^Paycheck/ }).getByText('Paycheck'),
    main.getByRole('heading', { name: /^Today/ }).getByText('Today'),
    main.getByRole('heading', { name: /^Today/ }).getByText('$100.00'),
    main.getByRole('button', { name: '1M' }),
    page.getByRole('banner').getByRole('button', { name: /Balance/ }),
    main.getByText('-$365.00', { exact: true }).first(),
  ];
  const weights = new Set();
  for (let i = 0; i < probes.length; i++) {
    weights.add(await probes[i].evaluate((el, n) => { el.setAttribute('data-probe', n); return getComputedStyle(el).fontWeight; }, i));
  }
  assert.ok(weights.size >= 3, `several weights are probed: ${[...weights]}`);
  const drawn = await drawnFonts(page, probes.map((_, i) => `[data-probe="${i}"]`));
  for (const families of drawn) assert.deepEqual(families, ['Inter'], `drawn with ${families}`);

  const origin = new URL(app.server.url).origin;
  assert.deepEqual(requests.filter((u) => !u.startsWith(origin) && !u.startsWith('data:')), [], 'nothing comes from elsewhere');
  assert.ok(fontAnswers.length >= 1);
  for (const [url, status, type] of fontAnswers) {
    assert.ok(url.startsWith(origin + '/static/'), url);
    assert.equal(status, 200);
    assert.equal(type, 'font/woff2');
  }
  const faces = await page.evaluate(() => [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Inter').map((f) => [f.display, f.status]));
  assert.ok(faces.length > 0 && faces.every(([display]) => display === 'swap'), JSON.stringify(faces));
  // Only the scripts the page shows are fetched.
  assert.equal(faces.filter(([, status]) => status === 'loaded').length, fontAnswers.length);
  assert.ok(fontAnswers.length < faces.length, `${fontAnswers.length} of ${faces.length} scripts fetched`);

  // Figures of one width where the screens ask for them, of their own widths elsewhere.
  const widths = await page.evaluate(() => {
    const width = (text, numeric) => {
      const span = document.createElement('span');
      span.textContent = text;
      span.style.fontFamily = 'Inter';
      span.style.fontVariantNumeric = numeric;
      document.body.appendChild(span);
      const w = span.getBoundingClientRect().width;
      span.remove();
      return w;
    };
    return { tabular: [width('1111', 'tabular-nums'), width('8888', 'tabular-nums')], proportional: [width('1111', 'normal'), width('8888', 'normal')] };
  });
  assert.equal(widths.tabular[0], widths.tabular[1]);
  assert.ok(widths.proportional[0] < widths.proportional[1]);
  await context.close();
});

// The screens with the floating button, each at the end of its list.
const fabScreens = [['the balance feed', '/'], ['insights, a month', '/insights'], ['insights, a year', '/insights?period=yearly'],
  ['a category list', '/entries'], ['recurrings', '/recurrings']];

for (const scheme of schemes) {
  test(`the floating button leaves the last row of every list clear (${scheme})`, async () => {
    // Enough recurring ones to fill their screen; they go again afterwards.
    for (let i = 1; i <= 12; i++) {
      await app.server.cli(['add', 'expense', String(i), '--category', 'Home', '--date', '2026-02-10', '--repeat', 'monthly', '--note', `Rent ${i}`]);
    }
    const { context, page } = await app.open('/', scheme);
    // A phone with a home indicator keeps the bottom 34 px for it.
    const cdp = await context.newCDPSession(page);
    for (const [name, address, insets] of fabScreens.flatMap(([n, a]) => [[n, a, {}], [`${n} above a home indicator`, a, { top: 47, bottom: 34 }]])) {
      await cdp.send('Emulation.setSafeAreaInsetsOverride', { insets });
      await page.goto(app.server.url + address);
      const fab = page.getByRole('button', { name: 'New transaction' });
      await fab.waitFor();
      const items = page.getByRole('main').getByRole('listitem');
      await items.first().waitFor();
      // To the end, and past what paging brings.
      for (let i = 0; i < 4; i++) {
        await page.keyboard.press('End');
        await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
        await page.waitForTimeout(250);
      }
      const last = await items.last().boundingBox();
      const button = await fab.boundingBox();
      assert.ok(last.y + last.height <= button.y - 12, `${name}: the last row ends at ${last.y + last.height}, the button starts at ${button.y}`);
      if (insets.bottom) await screenshot(page, `look-end-${address.replace(/\W+/g, '-').replace(/^-|-$/g, '') || 'balance'}-${scheme}`);
    }
    await context.close();
    // With the instances the repetition made.
    for (const e of JSON.parse(await app.server.cli(['records', 'entries']))) {
      if (/^Rent \d+$/.test(e.note || '')) await app.server.cli(['delete', e.id]).catch(() => {});
    }
    assert.equal(JSON.parse(await app.server.cli(['records', 'entries'])).filter((e) => /^Rent/.test(e.note || '')).length, 0);
  });
}

test('the shipped font files are those of the pinned font package', () => {
  const fs = require('node:fs');
  const path = require('node:path');
  const shipped = path.join(__dirname, '..', 'static', 'fonts');
  const source = path.join(__dirname, '..', 'node_modules', '@fontsource-variable', 'inter', 'files');
  const files = fs.readdirSync(shipped).filter((f) => f.endsWith('.woff2'));
  assert.ok(files.length > 0);
  for (const f of files) {
    assert.ok(fs.readFileSync(path.join(shipped, f)).equals(fs.readFileSync(path.join(source, f))),
      `${f} differs from the package's: copy it again from ${source}`);
  }
});

// The layout shifts of a page load added up, as the Cumulative Layout Shift counts them. The test
// gives no input, so every shift counts (headless Chromium marks some as after input).
async function openCountingShifts(address, scheme) {
  const context = await phone(app.browser, scheme);
  await context.addInitScript(() => {
    window.layoutShift = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.layoutShift += e.value;
    }).observe({ type: 'layout-shift', buffered: true });
  });
  // As on a phone's network: the page's own requests take a moment.
  await context.route('**/fragments/**', async (route) => {
    await new Promise((r) => setTimeout(r, 300));
    await route.continue();
  });
  const page = await context.newPage();
  await page.goto(app.server.url + address);
  return { context, page };
}

test('the feedback banner comes with the page: the feed does not move', async () => {
  // No answer for a year: the banner shows.
  await app.server.cli(['prefs', 'set', 'reviewTimestamp', '2025-01-01', '--type', 'date']);
  try {
    for (const scheme of schemes) {
      const { context, page } = await openCountingShifts('/', scheme);
      const main = page.getByRole('main', { name: 'Balance' });
      await main.getByRole('button', { name: 'Not Really' }).waitFor();
      await page.evaluate(() => document.fonts.ready);
      await page.waitForTimeout(500);
      const shift = await page.evaluate(() => window.layoutShift);
      assert.ok(shift <= 0.02, `layout shift ${shift.toFixed(3)} (${scheme})`);
      assert.equal(await main.getByRole('heading', { name: 'Enjoying Brellow?' }).count(), 1, 'one banner for the reader');
      await screenshot(page, `look-banner-${scheme}`);
      await context.close();
    }
  } finally {
    await app.server.cli(['prefs', 'set', 'reviewTimestamp', '2026-03-01', '--type', 'date']);
  }
});

// A context whose pages count the CSP's refusals (window.violations).
async function openCountingViolations(address) {
  const context = await phone(app.browser);
  await context.addInitScript(() => {
    window.violations = [];
    document.addEventListener('securitypolicyviolation', (e) => {
      window.violations.push(`${e.violatedDirective} on ${e.target && e.target.id ? '#' + e.target.id : e.target && e.target.nodeName}`);
    });
  });
  const page = await context.newPage();
  await page.goto(app.server.url + address);
  return { context, page };
}

test('budget Done and a shrunken amount break no rule of the CSP', async () => {
  const budget = await openCountingViolations('/budget');
  await budget.page.getByRole('main', { name: 'Budget' }).getByRole('button', { name: /^Groceries/ }).click();
  const sheet = budget.page.getByRole('dialog', { name: 'Groceries' });
  const field = sheet.getByRole('textbox', { name: 'Amount' });
  await field.fill('30');
  // A screenshot hides the caret with an inline style on each field, as other tools may.
  await screenshot(budget.page, 'look-budget-editor-light');
  await sheet.getByRole('button', { name: 'Done' }).click();
  await sheet.getByRole('button', { name: 'Done' }).waitFor({ state: 'detached' });
  await sheet.getByRole('button', { name: 'Cancel' }).click();
  await sheet.waitFor({ state: 'hidden' });
  assert.deepEqual(await budget.page.evaluate(() => window.violations), []);
  await budget.context.close();

  const entry = await openCountingViolations('/');
  const dialog = await openEntrySheet(entry.page);
  await typeKeys(dialog, '999999999999'.split(''));
  await typeKeys(dialog, ['Delete', 'Delete']);
  await dialog.getByRole('button', { name: '$9999999999', exact: true }).waitFor();
  assert.deepEqual(await entry.page.evaluate(() => window.violations), []);
  await entry.context.close();
  await app.server.cli(['budget', 'category', 'Groceries', '0']);
});

test('the first key of a page shows its digit at once: the click sound\'s audio is made after it', async () => {
  const context = await phone(app.browser);
  // An audio context that takes 300 ms to make, as on a phone waking its audio; the times of each
  // making, of each press and of each amount drawn are noted.
  await context.addInitScript(() => {
    const times = { made: [], pressed: [], drawn: [], clicks: 0 };
    window.times = times;
    const Real = window.AudioContext;
    window.AudioContext = class extends Real {
      constructor(...args) {
        const start = performance.now();
        while (performance.now() - start < 300) { /* busy, as the real one can be */ }
        super(...args);
        times.made.push([start, performance.now()]);
      }
      createOscillator() { times.clicks++; return super.createOscillator(); }
    };
    document.addEventListener('pointerdown', () => times.pressed.push(performance.now()), true);
    new MutationObserver(() => {
      const text = document.getElementById('amount-text');
      if (text && text.textContent !== times.lastText) { times.lastText = text.textContent; times.drawn.push([performance.now(), text.textContent]); }
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  const page = await context.newPage();
  await page.goto(app.server.url + '/');
  const dialog = await openEntrySheet(page);
  await typeKeys(dialog, ['7']);
  await dialog.getByRole('button', { name: '$7', exact: true }).waitFor();
  await page.waitForFunction(() => window.times.made.length === 1);
  await typeKeys(dialog, ['3']);
  await dialog.getByRole('button', { name: '$73', exact: true }).waitFor();
  const times = await page.evaluate(() => window.times);
  const [tap] = times.pressed.filter((t) => t > 0);
  const drawn = times.drawn.find(([, text]) => text === '$7')[0];
  assert.equal(times.made.length, 1, 'one audio context');
  const [made] = times.made;
  assert.ok(made[0] >= drawn, `the audio is made (${made[0].toFixed(0)} ms) after the digit is drawn (${drawn.toFixed(0)} ms, pressed at ${tap.toFixed(0)} ms)`);
  assert.ok(times.clicks >= 1, 'the next key clicks');
  await context.close();
});

// Ways to close the entry sheet other than Back, each of which must take its history entry back.
const otherCloses = [
  ['its Close button', (page, dialog) => dialog.getByRole('button', { name: 'Close' }).click()],
  ['Escape', (page) => page.keyboard.press('Escape')],
  ['a save', async (page, dialog) => {
    await typeKeys(dialog, ['4']);
    await dialog.getByRole('button', { name: 'Save' }).click();
  }],
];

test('Back closes the entry sheet and stays on the screen; a sheet closed otherwise leaves no entry behind', async () => {
  const context = await phone(app.browser);
  const page = await context.newPage();
  await page.goto(app.server.url + '/accounts');
  await page.getByRole('main', { name: 'Accounts' }).waitFor();
  await page.goto(app.server.url + '/');
  const main = page.getByRole('main', { name: 'Balance' });
  await main.getByRole('list').first().waitFor();

  let dialog = await openEntrySheet(page);
  await page.goBack();
  await dialog.waitFor({ state: 'hidden' });
  assert.equal(new URL(page.url()).pathname, '/');
  await main.getByRole('list').first().waitFor();
  await page.waitForTimeout(300);
  assert.equal(await main.isVisible(), true, 'still on the balance screen');

  for (const [way, close] of otherCloses) {
    dialog = await openEntrySheet(page);
    await close(page, dialog);
    await dialog.waitFor({ state: 'hidden' });
    await page.waitForTimeout(300);
    assert.equal(new URL(page.url()).pathname, '/', way);
    // One Back from here leaves the screen: the sheet's entry went with it.
    await page.goBack();
    await page.getByRole('main', { name: 'Accounts' }).waitFor();
    await page.goForward();
    await main.getByRole('list').first().waitFor();
  }
  await context.close();
  // The saved one goes again, for the other tests.
  const saved = JSON.parse(await app.server.cli(['records', 'entries'])).filter((e) => e.amount === 4 && !e.note);
  assert.equal(saved.length, 1);
  await app.server.cli(['delete', saved[0].id]);
});
