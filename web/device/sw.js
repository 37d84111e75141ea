// The in-browser device's service worker. The server puts self.BRELLOW_DEVICE before this text:
// the version, every file a start needs (precache), and the device's files by name.
//
// - Installing keeps every file of the version in a cache of its own, so the app starts with no
//   network; the version takes over when no page of the one before is open (the next start), and
//   the caches of older versions go then.
// - A page load anywhere in the app gets the shell, which starts the device (client.js).
// - The app's own requests, its event streams included, go to the worker of the page that made
//   them, over the port that page gave; the worker answers them with the app's route handlers.
// - Static and device files come from the cache, else from the network (and are kept: a
//   language's ICU pack the first time it is used).
/* global BRELLOW_DEVICE */
'use strict';

const DEVICE = self.BRELLOW_DEVICE;
const CACHE = `brellow-${DEVICE.version}`;
const SHELL = '/';
const ports = new Map(); // client id -> the port to its page's worker
const waitingForPort = new Map(); // client id -> resolvers
let nextId = 0;
const pending = new Map(); // request id -> {resolve, stream}

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches.open(CACHE).then((cache) => cache.addAll(DEVICE.precache.map((url) => new Request(url, { cache: 'reload' })))),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    (async () => {
      const kept = new Set(Object.values(DEVICE.files));
      const current = await caches.open(CACHE);
      for (const name of await caches.keys()) {
        if (name === CACHE || !name.startsWith('brellow-')) continue;
        // Language packs used before and still the same go along.
        const old = await caches.open(name);
        for (const request of await old.keys()) {
          if (kept.has(new URL(request.url).pathname) && !(await current.match(request))) {
            await current.put(request, await old.match(request));
          }
        }
        await caches.delete(name);
      }
      await self.clients.claim();
    })(),
  );
});

function portAnswer(port) {
  port.onmessage = ({ data }) => {
    if (data.stream !== undefined && data.chunk !== undefined) {
      for (const entry of pending.values()) {
        if (entry.streamId === data.stream) entry.push(data.chunk);
      }
      return;
    }
    const entry = pending.get(data.id);
    if (!entry) return;
    if (!entry.stream) pending.delete(data.id);
    entry.resolve(data.answer);
  };
}

self.addEventListener('message', (event) => {
  const data = event.data || {};
  if (data.brellow === 'claim') {
    event.waitUntil(self.clients.claim());
    return;
  }
  if (data.brellow !== 'port' || !event.ports[0] || !event.source) return;
  const port = event.ports[0];
  portAnswer(port);
  ports.set(event.source.id, port);
  const waiting = waitingForPort.get(event.source.id) || [];
  waitingForPort.delete(event.source.id);
  waiting.forEach((resolve) => resolve(port));
});

// The port to a client's worker; after a restart of this worker, the page is asked for a new one.
async function portFor(clientId) {
  if (ports.has(clientId)) return ports.get(clientId);
  const client = clientId && (await self.clients.get(clientId));
  if (!client) return null;
  const port = new Promise((resolve) => {
    const list = waitingForPort.get(clientId) || [];
    list.push(resolve);
    waitingForPort.set(clientId, list);
  });
  client.postMessage({ brellow: 'reconnect' });
  return Promise.race([port, new Promise((resolve) => setTimeout(() => resolve(null), 5000))]);
}

function send(port, message, entry) {
  nextId += 1;
  pending.set(nextId, entry);
  port.postMessage({ id: nextId, ...message });
  return nextId;
}

async function requestOf(request) {
  const url = new URL(request.url);
  const params = {};
  const add = (name, value) => {
    if (!(name in params)) params[name] = value;
  };
  url.searchParams.forEach((value, name) => add(name, value));
  let upload = '';
  if (request.method === 'POST') {
    const type = request.headers.get('Content-Type') || '';
    if (type.startsWith('multipart/form-data')) {
      for (const [name, value] of await request.formData()) {
        if (typeof value === 'string') add(name, value);
        else if (name === 'file') upload = await value.text();
      }
    } else {
      new URLSearchParams(await request.text()).forEach((value, name) => add(name, value));
    }
  }
  return {
    method: request.method,
    path: url.pathname,
    params,
    upload,
    htmx: request.headers.get('HX-Request') === 'true',
    page: request.headers.get('X-Brellow-Page') || '',
    shown: request.headers.get('X-Brellow-Shown') || '',
    lastEventId: request.headers.get('Last-Event-ID'),
    fetch: { site: 'same-origin', mode: request.mode, dest: request.destination || 'empty' },
    userAgent: self.navigator.userAgent,
  };
}

function responseOf(answer) {
  const headers = new Headers();
  for (const [name, value] of answer.headers) headers.append(name, value);
  if (answer.contentType) headers.set('Content-Type', answer.contentType);
  const empty = answer.status === 204 || answer.status === 304 || !answer.contentType;
  return new Response(empty ? null : answer.body, { status: answer.status, headers });
}

function failed(words) {
  return new Response(`${words}\n`, { status: 503, headers: { 'Content-Type': 'text/plain; charset=utf-8' } });
}

async function answerApp(event) {
  const port = await portFor(event.clientId);
  if (!port) return fetch(event.request); // a page without the device: the server's own app
  const request = await requestOf(event.request);
  const answer = await new Promise((resolve) => send(port, { request }, { resolve }));
  if (answer.error !== undefined) return failed(answer.error);
  return responseOf(answer.ok);
}

async function answerStream(event) {
  const port = await portFor(event.clientId);
  if (!port) return fetch(event.request);
  const request = await requestOf(event.request);
  let controller = null;
  const waiting = [];
  const entry = {
    stream: true,
    streamId: null,
    push(chunk) {
      if (controller) controller.enqueue(new TextEncoder().encode(chunk));
      else waiting.push(chunk);
    },
  };
  const answer = await new Promise((resolve) => {
    entry.resolve = resolve;
    entry.id = send(port, { request, stream: true }, entry);
  });
  if (answer.error !== undefined) {
    pending.delete(entry.id);
    return failed(answer.error);
  }
  const opened = answer.ok;
  if (!opened.stream) {
    pending.delete(entry.id);
    if (opened.reload) {
      return new Response('retry: 5000\nevent: reload\ndata: session\n\n', {
        headers: { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store' },
      });
    }
    return responseOf(opened.refused);
  }
  entry.streamId = opened.stream;
  const body = new ReadableStream({
    start(c) {
      controller = c;
      c.enqueue(new TextEncoder().encode('retry: 1000\n\n'));
      waiting.splice(0).forEach((chunk) => entry.push(chunk));
    },
    cancel() {
      pending.delete(entry.id);
      send(port, { close: opened.stream }, { resolve() {} });
    },
  });
  return new Response(body, { headers: { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' } });
}

async function fromCache(request) {
  const cache = await caches.open(CACHE);
  const kept = await cache.match(request, { ignoreVary: true });
  if (kept) return kept;
  const answer = await fetch(request);
  const path = new URL(request.url).pathname;
  // Hashed names mean the same bytes for good; a language's pack is kept once used.
  if (answer.ok && request.method === 'GET' && path !== '/device/sw.js') await cache.put(request, answer.clone());
  return answer;
}

async function shell() {
  const cache = await caches.open(CACHE);
  return (await cache.match(SHELL)) || fetch(SHELL);
}

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (url.origin !== self.location.origin) return;
  const path = url.pathname;
  if (path.startsWith('/static/') || path.startsWith('/device/') || path === '/favicon.ico') {
    if (path === '/device/sw.js') return;
    event.respondWith(fromCache(event.request));
    return;
  }
  if (event.request.mode === 'navigate') {
    event.respondWith(shell());
    return;
  }
  if (path === '/events') {
    event.respondWith(answerStream(event));
    return;
  }
  event.respondWith(answerApp(event));
});
