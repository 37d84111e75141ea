// Starts the real brellow server on a throw-away data folder and drives Debian's Chromium.
'use strict';

const { spawn, execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { before, after } = require('node:test');
const assert = require('node:assert/strict');
const { chromium } = require('playwright-core');

const root = path.resolve(__dirname, '..', '..');
const binary = process.env.BRELLOW_BINARY || path.join(root, 'build', 'brellow');
const screenshots = path.join(root, 'build', 'screenshots');

const libfaketime = '/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1';

const pinnedEnv = {
  LANG: 'en_US.UTF-8',
  LC_ALL: 'en_US.UTF-8',
  TZ: 'UTC',
};

// Nothing listens on the discard port of loopback: the default source of exchange rates is
// refused at once, and a test never goes online.
const offlineRates = 'http://127.0.0.1:9/eurofxref-daily.xml';

function environment(dataDir, extra = {}) {
  const env = { ...process.env, ...pinnedEnv, BRELLOW_DATA: dataDir, BRELLOW_ECB_RATES_URL: offlineRates };
  delete env.BRELLOW_RATES_URL;
  delete env.BRELLOW_RATES_APP_ID;
  return { ...env, ...extra };
}

// Resolves with { url, port, dataDir, cli, stop } once the server prints its address. A given
// data folder and port start the server again where an earlier one left off.
// `faketime` (such as '@2026-03-15 12:00:00') starts the server's clock there and lets it run;
// `env` adds environment variables; `args` adds options of `serve` (`--device`).
function startServer({ dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'brellow-web-')), port = 0, faketime, env: extra, args = [] } = {}) {
  const env = environment(dataDir, extra);
  // Preloaded rather than through the faketime command, so that the signals reach the server.
  if (faketime) Object.assign(env, { LD_PRELOAD: libfaketime, FAKETIME: faketime, FAKETIME_DONT_FAKE_MONOTONIC: '1' });
  // BRELLOW_TEST_DEVICE=1 runs a suite against the in-browser device (`serve --device`).
  const device = process.env.BRELLOW_TEST_DEVICE === '1' && !args.includes('--device') ? ['--device'] : [];
  const child = spawn(binary, ['serve', '--port', String(port), ...args, ...device], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  let errors = '';
  child.stderr.on('data', (d) => { errors += d; });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('server did not start: ' + errors)), 15000);
    child.on('exit', (code) => reject(new Error('server exited with ' + code + ': ' + errors)));
    child.stdout.on('data', (d) => {
      output += d;
      const m = output.match(/running at (http:\/\/\S+?)\/?\n/);
      if (!m) return;
      clearTimeout(timer);
      resolve({
        url: m[1],
        port: Number(m[1].split(':').pop()),
        dataDir,
        output: () => output,
        cli: (cliArgs) => runCli(dataDir, cliArgs),
        // Sends `signal` and resolves once the server has gone; the data folder stays.
        kill: (signal) => new Promise((done) => {
          if (child.exitCode !== null || child.signalCode !== null) { done(); return; }
          child.removeAllListeners('exit');
          child.on('exit', () => done());
          child.kill(signal);
        }),
        // Stops with SIGTERM and resolves with the exit code; the data folder goes unless kept.
        stop: ({ keepData = false } = {}) => new Promise((done) => {
          const finish = (code) => {
            if (!keepData) fs.rmSync(dataDir, { recursive: true, force: true });
            done(code);
          };
          if (child.exitCode !== null) { finish(child.exitCode); return; }
          child.removeAllListeners('exit');
          child.on('exit', finish);
          child.kill('SIGTERM');
        }),
      });
    });
  });
}

function runCli(dataDir, args) {
  return new Promise((resolve, reject) => {
    execFile(binary, args, { env: environment(dataDir) }, (error, stdout, stderr) => {
      if (error) reject(new Error(stderr || String(error)));
      else resolve(stdout);
    });
  });
}

// `backForwardCache`: keep the back/forward cache, which Playwright turns off by default.
function launchBrowser({ backForwardCache = false } = {}) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    ignoreDefaultArgs: backForwardCache ? ['--disable-back-forward-cache'] : [],
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// What makes a browser context phone-sized, with touch.
function phoneOptions(colorScheme = 'light') {
  return {
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 2,
    isMobile: true,
    hasTouch: true,
    colorScheme,
    locale: 'en-US',
    timezoneId: 'UTC',
  };
}

// A phone-sized browser context.
function phone(browser, colorScheme = 'light') {
  return browser.newContext(phoneOptions(colorScheme));
}

// A new phone-sized context of `browser` with one page at `url`.
async function openPage(browser, url, colorScheme = 'light') {
  const context = await phone(browser, colorScheme);
  const page = await context.newPage();
  await page.goto(url);
  return { context, page };
}

// Shows the screen as it settles: animations that are under way are taken to their end.
async function screenshot(page, name) {
  fs.mkdirSync(screenshots, { recursive: true });
  await page.screenshot({ path: path.join(screenshots, name + '.png'), animations: 'disabled' });
}

// One server on a new data folder (filled first by `seed(dataDir)`, through the command line) and
// one browser for a test file (launched with the options `browser`), both stopped after it. The
// returned object holds them once the file's tests run.
function serveForFile(name, { seed, faketime, browser } = {}) {
  const app = {
    server: null,
    browser: null,
    open: (address, colorScheme) => openPage(app.browser, app.server.url + address, colorScheme),
  };
  before(async () => {
    const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), `brellow-${name}-`));
    if (seed) await seed(dataDir);
    [app.server, app.browser] = await Promise.all([startServer({ dataDir, faketime }), launchBrowser(browser)]);
  });
  after(async () => {
    if (app.browser) await app.browser.close();
    if (app.server) assert.equal(await app.server.stop(), 0);
  });
  return app;
}

// A CSV file of transactions in `dir` for `brellow import`: the export's header, then `rows`.
function transactionsFile(dir, rows) {
  const header = 'Date,Source Icon,Source Name,Destination Icon,Destination Name,Note,Amount,Currency,Type,Recurring';
  const file = path.join(dir, 'seed.csv');
  fs.writeFileSync(file, [header, ...rows].join('\n') + '\n');
  return file;
}

// The colours of the screen's pixels in `clip` (CSS pixels), as [r, g, b] from the top left,
// row by row, read from a screenshot.
async function pixelsOf(page, clip) {
  const png = await page.screenshot({ clip, animations: 'disabled' });
  return page.evaluate(async (data) => {
    // The page's own rules allow data: images, not data: fetches.
    const img = new Image();
    img.src = 'data:image/png;base64,' + data;
    await img.decode();
    const bitmap = await createImageBitmap(img);
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = canvas.getContext('2d');
    g.drawImage(bitmap, 0, 0);
    const { data: rgba } = g.getImageData(0, 0, bitmap.width, bitmap.height);
    const out = [];
    for (let i = 0; i < rgba.length; i += 4) out.push([rgba[i], rgba[i + 1], rgba[i + 2]]);
    return out;
  }, png.toString('base64'));
}

// WCAG's contrast ratio of two [r, g, b] colours.
function contrast(a, b) {
  const luminance = (c) => {
    const [r, g, bl] = c.map((v) => {
      const s = v / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// axe-core's findings on the page as it stands, as "rule: target" lines; `rules` limits the run.
// Evaluated rather than added as a script tag, so the page's own CSP stays as it is.
let axeSource = null;
async function axeViolations(page, rules) {
  if (!axeSource) axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  if (!(await page.evaluate(() => !!window.axe))) await page.evaluate(axeSource);
  const options = { resultTypes: ['violations'] };
  if (rules) options.runOnly = { type: 'rule', values: rules };
  const result = await page.evaluate((o) => window.axe.run(document, o), options);
  return result.violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(' ')} ${(n.any[0] || {}).message || ''}`.trim()));
}

module.exports = {
  startServer, runCli, launchBrowser, phone, phoneOptions, openPage, screenshot, serveForFile, transactionsFile, pixelsOf, contrast,
  axeViolations,
};
