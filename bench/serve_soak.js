#!/usr/bin/env node
// A soak of `brellow serve` as several browsers use it: each browser has its own session and an
// open event stream, and sends a mix of page loads, fragment fetches, feed paging and saves at a
// steady rate. Prints the latency spread, the errors, the server's memory over time, and whether
// every save that was answered is in the store afterwards.
//
//   node bench/serve_soak.js [--entries N] [--minutes M] [--browsers B] [--rate R] [--data DIR]
//
// Defaults: 100000 transactions, 10 minutes, 4 browsers, 30 requests per second in all. With
// --data the generated store is kept there and reused by the next run (the soak's own saves stay
// in it; they are told apart by a run mark in their note).
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const binary = process.env.BRELLOW_BINARY || path.join(root, 'build', 'brellow');
const generator = path.join(path.dirname(binary), 'brellow-generate');

function option(name, fallback) {
  const at = process.argv.indexOf('--' + name);
  return at > 0 ? process.argv[at + 1] : fallback;
}

const entries = Number(option('entries', 100000));
const minutes = Number(option('minutes', 10));
const browsers = Number(option('browsers', 4));
const rate = Number(option('rate', 30));
const keptData = option('data', null);
const dataDir = keptData || fs.mkdtempSync(path.join(os.tmpdir(), 'brellow-soak-'));
const env = { ...process.env, LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8', TZ: 'UTC', BRELLOW_DATA: dataDir };
delete env.BRELLOW_RATES_URL;
delete env.BRELLOW_RATES_APP_ID;

function cli(args) {
  return execFileSync(binary, args, { env, encoding: 'utf8' });
}

function prepareStore() {
  fs.mkdirSync(dataDir, { recursive: true });
  if (!fs.existsSync(path.join(dataDir, 'store.sqlite'))) {
    execFileSync(generator, ['--data', dataDir, '--entries', String(entries)], { env, stdio: 'inherit' });
  }
  cli(['prefs', 'set', 'isOnboarded', 'true', '--type', 'bool']);
  cli(['prefs', 'set', 'useAccounts', 'true', '--type', 'bool']);
}

function startServer() {
  const child = spawn(binary, ['serve', '--port', '0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the server did not start: ' + err)), 30000);
    child.on('exit', (code) => reject(new Error('the server exited with ' + code + ': ' + err)));
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/running at (http:\/\/\S+?)\/?\n/);
      if (!m) return;
      clearTimeout(timer);
      resolve({ child, url: new URL(m[1]) });
    });
  });
}

function rssKiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(status.match(/VmRSS:\s+(\d+)/)[1]);
}

const agent = new http.Agent({ keepAlive: true, maxSockets: 64 });

// One request; resolves with { status, ms, body, headers } or { error, ms }.
function request(base, jar, method, pathName, { form, htmx = false, document = false } = {}) {
  const body = form ? new URLSearchParams(form).toString() : method === 'POST' ? '' : null;
  const headers = { Host: base.host };
  if (jar.cookie) headers.Cookie = jar.cookie;
  if (htmx) headers['HX-Request'] = 'true';
  if (document) Object.assign(headers, { 'Sec-Fetch-Dest': 'document', 'Sec-Fetch-Site': 'same-origin', 'Sec-Fetch-Mode': 'navigate' });
  else Object.assign(headers, { 'Sec-Fetch-Dest': 'empty', 'Sec-Fetch-Site': 'same-origin', 'Sec-Fetch-Mode': 'cors' });
  if (method === 'POST') {
    headers.Origin = base.origin;
    headers['Content-Type'] = 'application/x-www-form-urlencoded';
    headers['Content-Length'] = Buffer.byteLength(body);
  }
  const started = process.hrtime.bigint();
  const elapsed = () => Number(process.hrtime.bigint() - started) / 1e6;
  return new Promise((resolve) => {
    const req = http.request({ host: base.hostname, port: base.port, method, path: pathName, headers, agent }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const setCookie = res.headers['set-cookie'];
        if (setCookie) jar.cookie = setCookie.map((c) => c.split(';')[0]).join('; ');
        resolve({ status: res.statusCode, ms: elapsed(), body: Buffer.concat(chunks).toString('utf8'), headers: res.headers });
      });
      res.on('error', (error) => resolve({ error, ms: elapsed() }));
    });
    req.setTimeout(10000, () => req.destroy(new Error('no answer within 10 s')));
    req.on('error', (error) => resolve({ error, ms: elapsed() }));
    if (body) req.write(body);
    req.end();
  });
}

// Keeps one event stream open for the browser, as its page does; reopens it when it ends.
function holdStream(base, jar, stopped) {
  const open = () => {
    if (stopped()) return;
    const headers = { Host: base.host, Cookie: jar.cookie || '', Accept: 'text/event-stream',
      'Sec-Fetch-Dest': 'empty', 'Sec-Fetch-Site': 'same-origin', 'Sec-Fetch-Mode': 'cors' };
    const req = http.request({ host: base.hostname, port: base.port, path: '/events', headers }, (res) => {
      res.on('data', () => {});
      res.on('end', () => setTimeout(open, 1000));
      res.on('error', () => setTimeout(open, 1000));
    });
    req.on('error', () => setTimeout(open, 1000));
    req.end();
    return req;
  };
  open();
}

const ok = (r) => !r.error && r.status >= 200 && r.status < 400;

class Browser {
  constructor(base, index, mark, record) {
    Object.assign(this, { base, index, mark, record, jar: {}, saves: 0, saved: [], step: 0 });
  }

  async send(method, pathName, options, kind) {
    const r = await request(this.base, this.jar, method, pathName, options);
    this.record(kind, r);
    return r;
  }

  async start() {
    await this.send('GET', '/', { document: true }, 'page');
  }

  // One unit of the mix; a save is a sequence of the sheet's requests, as the page sends them.
  async tick() {
    this.step += 1;
    const pick = this.step % 20;
    if (pick < 8) return [await this.send('GET', '/fragments/balance', { htmx: true }, 'fragment')];
    if (pick < 10) return [await this.send('GET', '/', { document: true }, 'page')];
    if (pick < 12) return [await this.send('GET', '/insights', { document: true }, 'page')];
    if (pick < 13) return [await this.send('POST', '/balance/more', { htmx: true }, 'post')];
    if (pick < 14) return [await this.send('GET', '/fragments/insights', { htmx: true }, 'fragment')];
    return this.saveOne();
  }

  async saveOne() {
    const note = `${this.mark}-${this.index}-${this.saves++}`;
    const steps = [
      ['/entry/new', { type: 'expense' }],
      ['/entry/key', { key: '1' }],
      ['/entry/key', { key: '2' }],
      ['/entry/note', { text: note }],
      ['/entry/save', {}],
    ];
    const results = [];
    for (const [p, form] of steps) {
      const r = await this.send('POST', p, { form, htmx: true }, p === '/entry/save' ? 'save' : 'post');
      results.push(r);
      if (!ok(r)) return results;
    }
    this.saved.push(note);
    return results;
  }
}

function percentile(sorted, p) {
  if (!sorted.length) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

function slope(points) {
  const n = points.length;
  const mx = points.reduce((s, p) => s + p[0], 0) / n;
  const my = points.reduce((s, p) => s + p[1], 0) / n;
  const num = points.reduce((s, p) => s + (p[0] - mx) * (p[1] - my), 0);
  const den = points.reduce((s, p) => s + (p[0] - mx) ** 2, 0);
  return den ? num / den : 0;
}

async function main() {
  prepareStore();
  const { child, url } = await startServer();
  const mark = 'soak' + Date.now().toString(36);
  const latencies = {};
  const errors = [];
  const record = (kind, r) => {
    (latencies[kind] ||= []).push(r.ms);
    (latencies.all ||= []).push(r.ms);
    if (!ok(r)) errors.push(`${kind}: ${r.error ? r.error.message : r.status}`);
  };
  let done = false;
  const list = Array.from({ length: browsers }, (_, i) => new Browser(url, i, mark, record));
  for (const b of list) {
    await b.start();
    holdStream(url, b.jar, () => done);
  }

  const memory = [];
  const started = Date.now();
  const sampler = setInterval(() => memory.push([(Date.now() - started) / 60000, rssKiB(child.pid) / 1024]), 5000);
  memory.push([0, rssKiB(child.pid) / 1024]);

  const perBrowser = rate / browsers;
  const end = started + minutes * 60000;
  await Promise.all(list.map(async (b) => {
    let next = Date.now();
    while (Date.now() < end) {
      const results = await b.tick();
      next += (1000 / perBrowser) * results.length;
      const wait = next - Date.now();
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    }
  }));
  done = true;
  clearInterval(sampler);
  memory.push([(Date.now() - started) / 60000, rssKiB(child.pid) / 1024]);

  // Saves are checked in the store after the server is gone: what it acknowledged must be there.
  await new Promise((r) => { child.removeAllListeners('exit'); child.on('exit', r); child.kill('SIGKILL'); });
  agent.destroy();
  const saved = list.flatMap((b) => b.saved);
  const stored = new Set(execFileSync('sqlite3', [path.join(dataDir, 'store.sqlite'),
    `SELECT note FROM Entry WHERE note LIKE '${mark}-%'`], { encoding: 'utf8' }).split('\n').filter(Boolean));
  const missing = saved.filter((n) => !stored.has(n));

  const fmt = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    return `n=${s.length} p50=${percentile(s, 50).toFixed(1)} p95=${percentile(s, 95).toFixed(1)} ` +
      `p99=${percentile(s, 99).toFixed(1)} max=${s[s.length - 1].toFixed(1)} ms`;
  };
  console.log(`soak: ${minutes} min, ${browsers} browsers, ${rate} req/s, ${entries} transactions`);
  for (const [kind, xs] of Object.entries(latencies)) console.log(`  ${kind.padEnd(8)} ${fmt(xs)}`);
  console.log(`  errors   ${errors.length}${errors.length ? ': ' + [...new Set(errors)].slice(0, 5).join(', ') : ''}`);
  const half = memory.filter(([t]) => t >= minutes / 2);
  console.log(`  memory   start ${memory[0][1].toFixed(1)} MiB, end ${memory[memory.length - 1][1].toFixed(1)} MiB, ` +
    `max ${Math.max(...memory.map((m) => m[1])).toFixed(1)} MiB, trend over the second half ` +
    `${slope(half).toFixed(2)} MiB/min`);
  console.log(`  saves    ${saved.length} answered, ${missing.length} missing from the store after SIGKILL`);
  if (!keptData) fs.rmSync(dataDir, { recursive: true, force: true });
  process.exitCode = errors.length || missing.length ? 1 : 0;
}

main().catch((e) => { console.error(e.message); process.exit(1); });
