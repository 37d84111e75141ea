#!/usr/bin/env node
// A page load and a save of one browser while `brellow serve` holds many open event streams and
// slow clients, and its fragments while one-off requests flood the server: the server's answer
// to connections that should not stop it.
//
//   node bench/serve_load.js [--entries N] [--streams N] [--slow N] [--rounds N] [--flood N]
//
// The measured browser is the owner signed in with the access token through the server's public
// name (as through the TLS proxy); the others come as local clients without cookies.
// Defaults: a generated store of 100,000 transactions (kept in $BRELLOW_BENCH_STORES/serve-N
// when that is set), 256 event streams (6 per browser session, as a browser opens at most six
// connections to a server), 64 slow clients (each sends one byte of a request head per second
// and connects again when the server closes it), 50 rounds. Each round loads the root page (the
// balance screen) and saves a transaction as the page does (/entry/new, four /entry/key,
// /entry/save), with keep-alive like a browser: first without the load, then with it, each round
// once the server is idle again (a save makes every model with an open page reload), then with
// the rounds 0.5 s apart. Before that, the flood: the owner's balance fragment asked every 100 ms
// while N (1,000) requests without a cookie (GET /, 8 at a time, as curl would) and 60 image loads
// from another site's page reach the server.
// Prints the median and the worst of each, and the server's memory. BRELLOW_BINARY picks another
// build of brellow. Every request and connection goes to 127.0.0.1 only, and the run ends by itself.
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const binary = process.env.BRELLOW_BINARY || path.join(root, 'build', 'brellow');
const generator = path.join(root, 'build', 'brellow-generate');

function option(name, fallback) {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
}
const entries = option('entries', 100000);
const streamCount = option('streams', 256);
const slowCount = option('slow', 64);
const rounds = option('rounds', 50);
const floodCount = option('flood', 1000);
const publicName = 'brellow.test';
const token = 'b'.repeat(64);
const perSession = 6;
const answerTimeout = 10000;  // a request not answered by then counts as not answered

const env = { ...process.env, LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8', TZ: 'UTC' };
delete env.BRELLOW_RATES_APP_ID;

function dataFolder() {
  const kept = process.env.BRELLOW_BENCH_STORES;
  const dir = kept ? path.join(kept, 'serve-' + entries) : fs.mkdtempSync(path.join(os.tmpdir(), 'brellow-load-'));
  fs.mkdirSync(dir, { recursive: true });
  if (!fs.existsSync(path.join(dir, 'store.sqlite'))) {
    console.error(`generating a store of ${entries} transactions in ${dir}`);
    execFileSync(generator, ['--data', dir, '--entries', String(entries)], { env, stdio: 'inherit' });
  }
  fs.writeFileSync(path.join(dir, 'access-token'), token + '\n', { mode: 0o600 });
  const cli = (args) => execFileSync(binary, ['--data', dir, ...args], { env });
  cli(['prefs', 'set', 'isOnboarded', 'true', '--type', 'bool']);
  cli(['prefs', 'set', 'useAccounts', 'true', '--type', 'bool']);
  return { dir, temporary: !kept };
}

function startServer(dir) {
  const child = spawn(binary, ['--data', dir, 'serve', '--port', '0', '--public-host', publicName],
    { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the server did not start: ' + err)), 30000);
    child.on('exit', (code) => reject(new Error('the server exited with ' + code + ': ' + err)));
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/running at http:\/\/127\.0\.0\.1:(\d+)\//);
      if (!m) return;
      clearTimeout(timer);
      child.removeAllListeners('exit');
      resolve({ child, port: Number(m[1]) });
    });
  });
}

function memoryOf(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const kib = (field) => Number((status.match(new RegExp(field + ':\\s+(\\d+)')) || [0, 0])[1]);
  return { rssMiB: (kib('VmRSS') / 1024).toFixed(0), peakMiB: (kib('VmHWM') / 1024).toFixed(0) };
}

// One request; resolves with { status, ms, cookie } or { status: 0 } when not answered in time.
// `owner`: through the public name, as the signed-in owner's browser.
function request(port, agent, method, target, { cookie, form, owner, headers: extra } = {}) {
  const host = owner ? publicName : `127.0.0.1:${port}`;
  const headers = { Host: host, Origin: `http://${host}`, ...extra };
  if (cookie) headers.Cookie = cookie;
  if (method === 'POST') {
    headers['Content-Type'] = 'application/x-www-form-urlencoded';
    headers['HX-Request'] = 'true';
  }
  const body = form ? new URLSearchParams(form).toString() : '';
  if (method === 'POST') headers['Content-Length'] = Buffer.byteLength(body);
  const began = process.hrtime.bigint();
  return new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: target, headers, agent }, (res) => {
      res.on('data', () => {});
      res.on('end', () => {
        const setCookie = (res.headers['set-cookie'] || [])[0];
        resolve({
          status: res.statusCode,
          ms: Number(process.hrtime.bigint() - began) / 1e6,
          cookie: setCookie ? setCookie.split(';')[0] : cookie,
        });
      });
    });
    req.setTimeout(answerTimeout, () => { req.destroy(); resolve({ status: 0, ms: answerTimeout }); });
    req.on('error', () => resolve({ status: 0, ms: answerTimeout }));
    req.end(body);
  });
}

// An event stream that stays open; resolves once its first bytes came.
function openStream(port, cookie, streams, owner = false) {
  const headers = { Cookie: cookie };
  if (owner) headers.Host = publicName;
  return new Promise((resolve) => {
    const req = http.get({ host: '127.0.0.1', port, path: '/events', headers, agent: false }, (res) => {
      streams.push(req);
      res.once('data', () => resolve(res.statusCode));
      res.on('data', () => {});
    });
    req.setTimeout(answerTimeout, () => { req.destroy(); resolve(0); });
    req.on('error', () => resolve(0));
  });
}

// Sends one byte of a request head per second; connects again when the server closes it.
function slowClient(port, state) {
  const head = `GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUser-Agent: ${'x'.repeat(200)}\r\n\r\n`;
  const socket = net.connect(port, '127.0.0.1');
  let at = 0;
  const timer = setInterval(() => { if (at < head.length) socket.write(head[at++]); }, 1000);
  socket.on('data', () => {});
  socket.on('error', () => {});
  socket.on('close', () => {
    clearInterval(timer);
    state.closed++;
    if (!state.stopped) slowClient(port, state);
  });
  state.sockets.add(socket);
  socket.on('close', () => state.sockets.delete(socket));
}

// Waits until the server's processor time stays flat for 1.5 s (at most 60 s): the work a save
// sets off elsewhere (every open page's model reloads) is over, so that a round measures the
// server with its connections, not that work.
async function settle(pid) {
  const cpu = () => fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ').slice(11, 13).map(Number).reduce((a, b) => a + b);
  let last = cpu();
  let flat = 0;
  for (let waited = 0; flat < 15 && waited < 60000; waited += 100) {
    await new Promise((r) => setTimeout(r, 100));
    const now = cpu();
    flat = now === last ? flat + 1 : 0;
    last = now;
  }
}

async function signIn(port, agent) {
  const r = await request(port, agent, 'POST', '/login', { owner: true, form: { token } });
  if (r.status !== 303 || !r.cookie) throw new Error('signing in failed: ' + r.status);
  return r.cookie;
}

function stats(xs) {
  const sorted = [...xs].sort((a, b) => a - b);
  return `median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms, worst ${sorted[sorted.length - 1].toFixed(1)} ms`;
}

// The owner's balance fragment every 100 ms while one-off requests without a cookie and image
// loads from another site's page come in.
async function measureFlood(port, pid) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 6 });
  const cookie = await signIn(port, agent);
  const stream = [];
  await openStream(port, cookie, stream, true);
  await request(port, agent, 'GET', '/', { cookie, owner: true });
  await settle(pid);
  const before = memoryOf(pid);
  const quiet = [];
  for (let i = 0; i < 20; i++) {
    quiet.push((await request(port, agent, 'GET', '/fragments/balance', { cookie, owner: true })).ms);
    await new Promise((r) => setTimeout(r, 100));
  }
  const statuses = {};
  const count = (s) => { statuses[s] = (statuses[s] || 0) + 1; };
  let done = false;
  const flood = (async () => {
    const foreign = { 'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Mode': 'no-cors', 'Sec-Fetch-Dest': 'image' };
    const images = Array.from({ length: 60 }, () => request(port, false, 'GET', '/', { headers: foreign }).then((r) => count('image ' + r.status)));
    let sent = 0;
    const lane = async () => {
      while (sent < floodCount) {
        sent++;
        count('one-off ' + (await request(port, false, 'GET', '/')).status);
      }
    };
    await Promise.all([...images, ...Array.from({ length: 8 }, lane)]);
    done = true;
  })();
  const during = [];
  let failures = 0;
  const began = process.hrtime.bigint();
  while (!done) {
    const r = await request(port, agent, 'GET', '/fragments/balance', { cookie, owner: true });
    during.push(r.ms);
    if (r.status !== 200) failures++;
    await new Promise((res) => setTimeout(res, 100));
  }
  await flood;
  const seconds = Number(process.hrtime.bigint() - began) / 1e9;
  const after = memoryOf(pid);
  stream.forEach((s) => s.destroy());
  agent.destroy();
  console.log(`flood of ${floodCount} requests without a cookie and 60 cross-site image loads (${seconds.toFixed(1)} s):`);
  console.log('  answers:', JSON.stringify(statuses));
  console.log(`  owner's fragment, quiet:        ${stats(quiet)}`);
  console.log(`  owner's fragment, under flood:  ${stats(during)} (${during.length} asked, ${failures} failed)`);
  console.log(`  server memory before ${before.rssMiB} MiB, after ${after.rssMiB} MiB (peak ${after.peakMiB} MiB)`);
}

async function measureRounds(port, label, pid, settled) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 6 });
  const cookie = await signIn(port, agent);
  await request(port, agent, 'GET', '/', { cookie, owner: true });
  const stream = [];
  await openStream(port, cookie, stream, true);  // the page's own stream
  const pages = [];
  const saves = [];
  const keys = [];
  let failures = 0;
  for (let i = 0; i < rounds; i++) {
    const page = await request(port, agent, 'GET', '/', { cookie, owner: true });
    pages.push(page.ms);
    const began = process.hrtime.bigint();
    const steps = [await request(port, agent, 'POST', '/entry/new', { cookie, owner: true, form: {} })];
    for (const key of ['1', '2', 'separator', '5']) {
      const k = await request(port, agent, 'POST', '/entry/key', { cookie, owner: true, form: { key } });
      keys.push(k.ms);
      steps.push(k);
    }
    const save = await request(port, agent, 'POST', '/entry/save', { cookie, owner: true, form: {} });
    steps.push(save);
    saves.push(Number(process.hrtime.bigint() - began) / 1e6);
    const failed = [page, ...steps].filter((r) => r.status === 0 || r.status >= 400);
    if (failed.length && process.env.BRELLOW_LOAD_VERBOSE) console.error('failed:', failed);
    failures += failed.length;
    await new Promise((r) => setTimeout(r, 500));
    if (settled) await settle(pid);
  }
  stream.forEach((s) => s.destroy());
  agent.destroy();
  console.log(`${label}:`);
  console.log(`  page load (GET /):            ${stats(pages)}`);
  console.log(`  save (new, 4 keys, save):     ${stats(saves)}`);
  console.log(`  one key press:                ${stats(keys)}`);
  console.log(`  failed or unanswered requests: ${failures} of ${rounds * 7}`);
}

async function main() {
  const { dir, temporary } = dataFolder();
  const { child, port } = await startServer(dir);
  const slow = { sockets: new Set(), closed: 0, stopped: false };
  const streams = [];
  try {
    console.log(`brellow serve on a store of ${entries}, ${os.cpus().length} cores, load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
    await measureRounds(port, 'without load', child.pid, true);
    console.log('  server memory:', memoryOf(child.pid));
    if (floodCount > 0) await measureFlood(port, child.pid);

    const sessions = [];
    const sessionCount = Math.ceil(streamCount / perSession);
    const madeAt = process.hrtime.bigint();
    for (let i = 0; i < sessionCount; i++) sessions.push((await request(port, false, 'GET', '/')).cookie);
    console.log(`${sessionCount} browser sessions made in ${(Number(process.hrtime.bigint() - madeAt) / 1e9).toFixed(1)} s`);
    // A few at a time, as pages open: a burst beyond the server's queue is turned away with 503.
    let open = 0;
    for (let i = 0; i < streamCount; i += 8) {
      const batch = [];
      for (let j = i; j < Math.min(i + 8, streamCount); j++)
        batch.push(openStream(port, sessions[Math.floor(j / perSession)], streams));
      open += (await Promise.all(batch)).filter((s) => s === 200).length;
    }
    console.log(`${open} of ${streamCount} event streams open`);
    for (let i = 0; i < slowCount; i++) slowClient(port, slow);
    await new Promise((r) => setTimeout(r, 2000));
    console.log(`${slow.sockets.size} slow clients connected`);
    const loaded = `with ${streamCount} event streams and ${slowCount} slow clients`;
    await measureRounds(port, loaded + ', each round once the server is idle', child.pid, true);
    await measureRounds(port, loaded + ', rounds 0.5 s apart', child.pid, false);
    console.log(`  slow clients closed by the server meanwhile: ${slow.closed}`);
    console.log('  server memory:', memoryOf(child.pid));
    console.log(`load average after: ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  } finally {
    slow.stopped = true;
    slow.sockets.forEach((s) => s.destroy());
    streams.forEach((s) => s.destroy());
    child.kill('SIGTERM');
    await new Promise((r) => child.on('exit', r));
    if (temporary) fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
