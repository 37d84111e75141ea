// The app's module in a dedicated worker: the store's files live in the origin-private file
// system, reached through synchronous access handles, which only a dedicated worker has. Opening
// a handle is asynchronous and SQLite's calls are not, so every file is opened before the module
// starts. Calls come as messages {id, call} and are answered {id, answer} in order.
//
// The app's pages reach it over message ports: the service worker (sw.js) passes each request
// of the page as {id, request} and is answered {id, answer}; an event stream opened so sends
// {stream, chunk} as its events come and ends on {id, close}.
/* global createBrellow, importScripts, unpackLanguage */
'use strict';

// The files by name, with hashed addresses when the server hands them out (see client.js).
let files = null;
const address = (name) => (files && files[name]) || name;

const FOLDER = '/data';
const STORE_FILES = ['store.sqlite', 'store.sqlite-wal', 'store.sqlite-journal'];
// The preferences are a small file the module rewrites whole: kept in two slots, each written in
// full and checked on reading, so a worker killed mid-write leaves the other one to read.
const PREFERENCES = 'preferences.json';
const SLOTS = ['preferences.0', 'preferences.1'];
const HEADER = 12; // generation, length, hash: three little-endian 32-bit words

let module = null;
let timer = null;
const handles = {};
let slotGeneration = 0;
let savedPreferences = null;

function hash(bytes) {
  let h = 0x811c9dc5;
  for (const b of bytes) h = Math.imul(h ^ b, 0x01000193) >>> 0;
  return h;
}

function readSlot(handle) {
  const size = handle.getSize();
  if (size < HEADER) return null;
  const all = new Uint8Array(size);
  handle.read(all, { at: 0 });
  const view = new DataView(all.buffer);
  const generation = view.getUint32(0, true);
  const length = view.getUint32(4, true);
  if (HEADER + length > size) return null;
  const bytes = all.subarray(HEADER, HEADER + length);
  return hash(bytes) === view.getUint32(8, true) ? { generation, bytes } : null;
}

function writeSlot(bytes) {
  slotGeneration += 1;
  const handle = handles[SLOTS[slotGeneration % 2]];
  const all = new Uint8Array(HEADER + bytes.length);
  const view = new DataView(all.buffer);
  view.setUint32(0, slotGeneration, true);
  view.setUint32(4, bytes.length, true);
  view.setUint32(8, hash(bytes), true);
  all.set(bytes, HEADER);
  handle.truncate(0);
  handle.write(all, { at: 0 });
  handle.flush();
}

function restorePreferences(FS) {
  const slots = SLOTS.map((name) => readSlot(handles[name])).filter(Boolean);
  slots.sort((a, b) => b.generation - a.generation);
  if (!slots.length) return;
  slotGeneration = slots[0].generation;
  savedPreferences = slots[0].bytes;
  FS.writeFile(`${FOLDER}/${PREFERENCES}`, savedPreferences);
}

function savePreferences() {
  let bytes;
  try {
    bytes = module.FS.readFile(`${FOLDER}/${PREFERENCES}`);
  } catch {
    return; // not written yet
  }
  if (savedPreferences && bytes.length === savedPreferences.length && bytes.every((b, i) => b === savedPreferences[i])) {
    return;
  }
  writeSlot(bytes);
  savedPreferences = bytes;
}

// A handle stays taken for a moment after the worker that held it was ended.
async function openHandle(dir, name) {
  const file = await dir.getFileHandle(name, { create: true });
  for (let attempt = 0; ; attempt += 1) {
    try {
      return await file.createSyncAccessHandle();
    } catch (error) {
      if (attempt >= 50 || error.name !== 'NoModificationAllowedError') throw error;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
}

async function start(given) {
  files = given || null;
  importScripts(address('brellow.js'), address('language_packs.js'));
  const started = performance.now();
  const root = await navigator.storage.getDirectory();
  const dir = await root.getDirectoryHandle('brellow', { create: true });
  for (const name of STORE_FILES) handles[`${FOLDER}/${name}`] = await openHandle(dir, name);
  for (const name of SLOTS) handles[name] = await openHandle(dir, name);
  const opened = performance.now();
  const icu = new Uint8Array(await (await fetch(address('icu/icudt72l.dat'))).arrayBuffer());
  const fetched = performance.now();
  const storeFiles = {};
  for (const name of STORE_FILES) storeFiles[`${FOLDER}/${name}`] = handles[`${FOLDER}/${name}`];
  module = await createBrellow({
    brellowFiles: storeFiles,
    brellowLoadLanguage: loadLanguage,
    brellowStreamEvent: (stream, text) => streamEvents.push([stream, text]),
    locateFile: (name) => address(name),
    preRun: [
      (m) => {
        // The process's language and zone are the browser's, as a machine's are its own.
        m.ENV.LANG = `${(navigator.language || 'en-US').replace('-', '_')}.UTF-8`;
        const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
        if (zone) m.ENV.TZ = zone;
        m.FS.mkdir('/icu');
        m.FS.writeFile('/icu/icudt72l.dat', icu);
        m.FS.mkdir(FOLDER);
        restorePreferences(m.FS);
      },
    ],
  });
  const done = performance.now();
  // How long each step took, in milliseconds: the docs' start-time figures come from these.
  return { folder: FOLDER, filesMs: opened - started, icuDataMs: fetched - opened, moduleMs: done - fetched };
}

// A language's ICU data, fetched the first time the module switches to it (ICU's calls are
// synchronous, and so is this request, which only a worker may make).
const languages = new Set();
function loadLanguage(language) {
  if (languages.has(language)) return;
  languages.add(language);
  const request = new XMLHttpRequest();
  request.open('GET', address(`icu/packs/${language}.pack`), false);
  request.responseType = 'arraybuffer';
  request.send();
  if (request.status !== 200) return; // ICU falls back to the shared data
  const needs = unpackLanguage(new Uint8Array(request.response), '/icu/icudt72l', (path, bytes) => {
    module.FS.mkdirTree(path.slice(0, path.lastIndexOf('/')));
    module.FS.writeFile(path, bytes);
  });
  needs.forEach(loadLanguage);
}

// Events of the app's streams, made during a call and sent after its answer.
let streamEvents = [];
const streamPorts = new Map(); // stream id -> the port its request came on

function sendStreamEvents() {
  const events = streamEvents;
  streamEvents = [];
  for (const [stream, chunk] of events) {
    const port = streamPorts.get(stream);
    if (port) port.postMessage({ stream, chunk });
  }
}

function callModule(request) {
  const answer = JSON.parse(module.ccall('brellow_call', 'string', ['string'], [JSON.stringify(request)]));
  savePreferences();
  // The model's timers (debounces, delays) run when they fall due.
  clearTimeout(timer);
  if (answer.timer !== undefined) {
    timer = setTimeout(() => {
      callModule({ op: 'run' });
      sendStreamEvents();
    }, answer.timer);
  }
  return answer;
}

// One request of the page, from the service worker.
function answerPort(port, { id, request, stream, close }) {
  let answer;
  try {
    if (close !== undefined) {
      streamPorts.delete(close);
      answer = callModule({ op: 'closeStream', stream: close });
    } else if (stream) {
      answer = callModule({ op: 'openStream', request });
      if (answer.ok && answer.ok.stream) streamPorts.set(answer.ok.stream, port);
    } else {
      answer = callModule({ op: 'request', request });
    }
  } catch (error) {
    answer = { error: String(error && error.message ? error.message : error) };
  }
  port.postMessage({ id, answer });
  sendStreamEvents();
}

// The stored files as they are, for a copy elsewhere (the tests read them with the command line).
function storedFiles() {
  const out = {};
  for (const [path, handle] of Object.entries(handles)) {
    if (!path.startsWith(FOLDER)) continue;
    const bytes = new Uint8Array(handle.getSize());
    handle.read(bytes, { at: 0 });
    out[path.slice(FOLDER.length + 1)] = bytes;
  }
  if (savedPreferences) out[PREFERENCES] = savedPreferences;
  return out;
}

// Replaces the stored files (and the preferences) with the given bytes while the store is not
// open (the benchmarks and the browser tests bring a store made elsewhere this way).
function putFiles(files) {
  for (const [name, bytes] of Object.entries(files)) {
    if (name === PREFERENCES) {
      putPreferences(bytes);
      continue;
    }
    const handle = handles[`${FOLDER}/${name}`];
    if (!handle) throw new Error(`no stored file is named ${name}`);
    handle.truncate(0);
    handle.write(bytes, { at: 0 });
    handle.flush();
  }
  return null;
}

// Preferences brought along (none when empty), for the module's next `open`.
function putPreferences(bytes) {
  const path = `${FOLDER}/${PREFERENCES}`;
  if (bytes.length) {
    writeSlot(bytes);
    savedPreferences = bytes;
    if (module) module.FS.writeFile(path, bytes);
    return;
  }
  for (const name of SLOTS) {
    handles[name].truncate(0);
    handles[name].flush();
  }
  savedPreferences = null;
  if (module && module.FS.analyzePath(path).exists) module.FS.unlink(path);
}

// Saves one transaction after another, saying so after each, until the page ends the worker.
function addMany(count) {
  for (let i = 1; i <= count; i += 1) {
    const answer = callModule({ op: 'addEntry', type: 'expense', amount: String(i) });
    self.postMessage({ progress: i, answer });
  }
  return count;
}

self.onmessage = async ({ data: { id, call, port } }) => {
  if (port) {
    port.onmessage = ({ data }) => answerPort(port, data);
    return;
  }
  let answer;
  try {
    if (call.op === 'start') answer = { ok: await start(call.files) };
    else if (call.op === 'files') answer = { ok: storedFiles() };
    else if (call.op === 'putFiles') answer = { ok: putFiles(call.files) };
    else if (call.op === 'addMany') answer = { ok: addMany(call.count) };
    else answer = callModule(call);
  } catch (error) {
    answer = { error: String(error && error.message ? error.message : error) };
  }
  self.postMessage({ id, answer });
  sendStreamEvents();
};
