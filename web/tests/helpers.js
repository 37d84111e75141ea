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

// BRELLOW_TEST_DEVICE=1 runs the suite against the in-browser device (`serve --device`): the
// browser keeps the store, so a file's data folder is carried into each new phone context's
// store and back again (see `deviceOf` below).
const onDevice = process.env.BRELLOW_TEST_DEVICE === '1';
// Why a test runs only against the server, as its `skip` option: `serverOnly('words')`.
const serverOnly = (why) => (onDevice ? `server only: ${why}` : false);

function fakeClock(faketime) {
  return { LD_PRELOAD: libfaketime, FAKETIME: faketime, FAKETIME_DONT_FAKE_MONOTONIC: '1' };
}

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
  if (faketime) Object.assign(env, fakeClock(faketime));
  const device = onDevice && !args.includes('--device') ? ['--device'] : [];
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
      const server = {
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
      };
      if (onDevice) {
        deviceServer = server;
        server.device = deviceOf(server);
        server.cli = server.device.cli;
      }
      resolve(server);
    });
  });
}

// --- The in-browser device's store, for a suite run against it ---------------------------------
// The device's store is the browser's, as a phone's is its own: the data a test file seeds with
// the command line reaches it through the worker's `putFiles` (as a store brought to a new phone),
// before the context's first page starts the app; the test's `cli` reads run on a copy of the
// worker's files (its `files`), and changes made by the command line are put back into the
// running device, which opens the store again (as after a relaunch: the page shows them on its
// next load; only the server watches its store for changes). A context's store goes back into the
// data folder when it closes, so the file's next context starts where the last one left off.
let deviceServer = null;
const STORED = ['store.sqlite', 'store.sqlite-wal', 'store.sqlite-journal', 'preferences.json'];
const readOnly = (args) => ['records', 'state', 'search'].includes(args[0]) || (args[0] === 'prefs' && args[1] === 'get');

function unescapeHtml(text) {
  const named = { quot: '"', amp: '&', lt: '<', gt: '>', apos: "'" };
  return text.replace(/&(#x[0-9a-f]+|#\d+|\w+);/gi, (all, code) => {
    if (code[0] !== '#') return named[code] ?? all;
    return String.fromCodePoint(code[1].toLowerCase() === 'x' ? parseInt(code.slice(2), 16) : Number(code.slice(1)));
  });
}

function deviceOf(server) {
  const contexts = new Set();
  let config = null;
  const shellConfig = async () => {
    if (!config) {
      const html = await (await fetch(server.url + '/')).text();
      config = JSON.parse(unescapeHtml(html.match(/<meta name="brellow-device" content="([^"]*)"/)[1]));
    }
    return config;
  };
  // The data folder's store as base64, by name (a file that is not there is empty).
  const folderFiles = () => Object.fromEntries(STORED.map((name) => {
    const file = path.join(server.dataDir, name);
    return [name, fs.existsSync(file) ? fs.readFileSync(file).toString('base64') : ''];
  }));
  const toFolder = (stored) => {
    fs.rmSync(path.join(server.dataDir, 'store.sqlite-shm'), { force: true });
    for (const name of STORED) {
      const file = path.join(server.dataDir, name);
      const bytes = Buffer.from(stored[name] || '', 'base64');
      if (bytes.length) fs.writeFileSync(file, bytes);
      else fs.rmSync(file, { force: true });
    }
  };
  // Runs in the page: base64 <-> bytes, and a call to a worker that fails with its words.
  const inPage = `
    window.brellowTestBytes = {
      decode: (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0)),
      encode: (bytes) => {
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(text);
      },
    };`;
  const livePage = async () => {
    for (const context of contexts) {
      for (const page of context.pages()) {
        if (await page.evaluate(() => !!window.brellowDevice).catch(() => false)) return page;
      }
    }
    return null;
  };
  const pull = async (page) => {
    await page.evaluate(inPage);
    toFolder(await page.evaluate(async () => {
      const answer = await window.brellowDevice.call({ op: 'files' });
      if (answer.error !== undefined) throw new Error(answer.error);
      const out = {};
      for (const [name, bytes] of Object.entries(answer.ok)) out[name] = window.brellowTestBytes.encode(bytes);
      return out;
    }));
  };
  const push = async (page) => {
    await page.evaluate(inPage);
    await page.evaluate(async ({ stored, assets }) => {
      const device = window.brellowDevice;
      const call = async (request) => {
        const answer = await device.call(request);
        if (answer.error !== undefined) throw new Error(`${request.op}: ${answer.error}`);
        return answer.ok;
      };
      const files = {};
      for (const [name, text] of Object.entries(stored)) files[name] = window.brellowTestBytes.decode(text);
      await call({ op: 'close' });
      await call({ op: 'putFiles', files });
      await call({ op: 'open', folder: device.started.ok.folder, locale: null, timeZone: null });
      await call({ op: 'screens', templates: '/web/templates', assets });
    }, { stored: folderFiles(), assets: (await shellConfig()).assets });
  };
  return {
    // Puts the data folder's store into a new context's browser storage before its first page.
    async seed(context) {
      contexts.add(context);
      const close = context.close.bind(context);
      context.close = async (...args) => {
        const page = await livePage();
        if (page && contexts.has(context) && page.context() === context) await pull(page).catch(() => {});
        contexts.delete(context);
        return close(...args);
      };
      if (!fs.existsSync(path.join(server.dataDir, 'store.sqlite'))) return;
      const { files } = await shellConfig();
      const page = await context.newPage();
      // The shell's page without its script: the worker's files and address, no app started.
      await page.route(/\/device\/client\./, (route) => route.abort());
      await page.goto(server.url + '/');
      await page.evaluate(inPage);
      await page.evaluate(async ({ addresses, stored }) => {
        const worker = new Worker(addresses['worker.js']);
        let next = 0;
        const call = (request) => new Promise((resolve, reject) => {
          next += 1;
          const id = next;
          worker.addEventListener('message', function answered({ data }) {
            if (data.id !== id) return;
            worker.removeEventListener('message', answered);
            if (data.answer.error !== undefined) reject(new Error(`${request.op}: ${data.answer.error}`));
            else resolve(data.answer.ok);
          });
          worker.postMessage({ id, call: request });
        });
        const bytes = {};
        for (const [name, text] of Object.entries(stored)) bytes[name] = window.brellowTestBytes.decode(text);
        await call({ op: 'start', files: addresses });
        await call({ op: 'putFiles', files: bytes });
        worker.terminate();
      }, { addresses: files, stored: folderFiles() });
      await page.close();
    },
    // The command line on the device's store: reads on its files, changes put back into it.
    async cli(args) {
      const page = await livePage();
      if (page) await pull(page);
      const out = await runCli(server.dataDir, args);
      if (page && !readOnly(args)) await push(page);
      return out;
    },
  };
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
// `faketime` ('@2026-03-15 12:00:00'): against the device, the browser's clock is the app's, so
// its pages' processes run from there on (as the server's clock does); the browser's own process
// and its network keep the real clock, which they need to stay quick.
function launchBrowser({ backForwardCache = false, faketime } = {}) {
  const args = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (onDevice && faketime) args.push('--no-zygote', `--renderer-cmd-prefix=${fakeClockPrefix(faketime)}`);
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    ignoreDefaultArgs: backForwardCache ? ['--disable-back-forward-cache'] : [],
    args,
  });
}

// A command that runs the rest of its line under libfaketime, every process at the same time
// (an offset from now, where '@' would start each process's clock afresh).
function fakeClockPrefix(faketime) {
  const at = Date.parse(faketime.replace(/^@/, '').replace(' ', 'T') + 'Z');
  const offset = Math.round((at - Date.now()) / 1000);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brellow-clock-'));
  const script = path.join(dir, 'faketime.sh');
  const env = { ...fakeClock(faketime), FAKETIME: `${offset >= 0 ? '+' : ''}${offset}` };
  const exports = Object.entries(env).map(([name, value]) => `export ${name}='${value}'`).join('\n');
  fs.writeFileSync(script, `#!/bin/sh\n${exports}\nexec "$@"\n`, { mode: 0o755 });
  return script;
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

// A phone-sized browser context (against the device, with the data folder's store in it).
async function phone(browser, colorScheme = 'light') {
  const context = await browser.newContext(phoneOptions(colorScheme));
  if (onDevice && deviceServer) await deviceServer.device.seed(context);
  return context;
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
    [app.server, app.browser] = await Promise.all([startServer({ dataDir, faketime }), launchBrowser({ ...browser, faketime })]);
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
  axeViolations, onDevice, serverOnly,
};
