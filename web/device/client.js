// The page's side of the in-browser device: starts the module's worker, asks the browser to keep
// its storage, and sends the worker calls one at a time.
'use strict';

// eslint-disable-next-line no-unused-vars
async function startDevice(base = '') {
  const persisted = navigator.storage && navigator.storage.persist ? await navigator.storage.persist() : false;
  const worker = new Worker(`${base}worker.js`);
  const waiting = new Map();
  let next = 0;
  const progress = [];
  worker.onmessage = ({ data }) => {
    if (data.progress !== undefined) {
      progress.push(data.progress);
      return;
    }
    const done = waiting.get(data.id);
    waiting.delete(data.id);
    if (done) done(data.answer);
  };
  const call = (request) =>
    new Promise((resolve) => {
      next += 1;
      waiting.set(next, resolve);
      worker.postMessage({ id: next, call: request });
    });
  const started = await call({ op: 'start' });
  return { worker, call, progress, persisted, started };
}
