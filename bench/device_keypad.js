// How fast the in-browser device answers the keypad and Save, with a 300 ms round trip emulated
// (the device's answers never cross it): `node bench/device_keypad.js` after scripts/build.sh and
// scripts/build-wasm.sh. Prints the median and slowest of 20 taps, from the tap to the amount
// drawn, measured in the page, and Save to the new row in the feed.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('../web/node_modules/playwright-core');
const { startServer } = require('../web/tests/helpers');

async function main() {
  const server = await startServer({ args: ['--device'] });
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'brellow-keypad-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'],
    viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, locale: 'en-US', timezoneId: 'UTC',
  });
  try {
    const page = context.pages()[0];
    page.setDefaultTimeout(20000);
    await page.goto(server.url + '/');
    await page.getByRole('radio', { name: /Transactions & Accounts/ }).click();
    await page.getByRole('button', { name: 'Get Started' }).click();
    await page.getByRole('main', { name: 'Balance' }).getByRole('heading', { name: 'No Transactions Yet' }).waitFor();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 300, downloadThroughput: -1, uploadThroughput: -1 });
    await page.getByRole('button', { name: 'New transaction' }).click();
    const sheet = page.getByRole('dialog', { name: 'New Transaction' });
    await sheet.waitFor();
    // Each tap: the key's click in the page, then the first change of the sheet's text.
    const taps = await page.evaluate(async () => {
      const dialog = document.getElementById('entry-sheet');
      const key = (name) => [...dialog.querySelectorAll('[role="group"] button')].find((b) => (b.getAttribute('aria-label') || b.textContent.trim()) === name);
      const out = [];
      for (let i = 0; i < 20; i += 1) {
        const before = dialog.textContent;
        const started = performance.now();
        const changed = new Promise((resolve) => {
          const watch = new MutationObserver(() => {
            if (document.getElementById('entry-sheet').textContent === before) return;
            watch.disconnect();
            resolve(performance.now());
          });
          watch.observe(document.body, { subtree: true, childList: true, characterData: true });
        });
        key(i % 2 ? 'Delete' : '7').click();
        out.push((await changed) - started);
      }
      return out;
    });
    taps.sort((a, b) => a - b);
    console.log(`keypad tap to digit drawn: median ${taps[10].toFixed(1)} ms, slowest ${taps[19].toFixed(1)} ms (20 taps)`);
    await page.getByRole('group', { name: 'Amount keypad' }).getByRole('button', { name: '9', exact: true }).click();
    await sheet.getByText('$9', { exact: true }).waitFor();
    // Save, from outside the page (a page load may come between): the tap to the row shown.
    const started = Date.now();
    await sheet.getByRole('button', { name: 'Save' }).click();
    await page.getByRole('main', { name: 'Balance' }).getByRole('region', { name: /^Today/ }).getByRole('button', { name: /\$9\.00$/ }).waitFor();
    const saved = Date.now() - started;
    console.log(`Save to the row in the feed: ${saved} ms (measured from outside the page)`);
  } finally {
    await context.close();
    await server.stop();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
