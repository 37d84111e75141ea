// The page's side of the in-browser device: starts the module's worker, asks the browser to keep
// its storage, and sends the worker calls one at a time.
//
// Served as the shell of `brellow serve --device` (a page with the brellow-device meta), it also
// runs the app: the service worker (sw.js) passes the page's requests and event streams to this
// page's worker, which answers them with the same route handlers as the server; the app's pages
// are drawn into this one document, which keeps the worker (and so the app model, as the server's
// session keeps it) from one screen to the next. Nothing here knows a rule of the app: it carries
// requests and draws the answers.
'use strict';

// eslint-disable-next-line no-unused-vars
async function startDevice(base = '', files = null) {
  const persisted = navigator.storage && navigator.storage.persist ? await navigator.storage.persist() : false;
  const worker = new Worker(files ? files['worker.js'] : `${base}worker.js`);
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
  const started = await call({ op: 'start', files });
  return { worker, call, progress, persisted, started };
}

(function () {
  const meta = document.querySelector('meta[name="brellow-device"]');
  if (!meta) return;
  const config = JSON.parse(meta.content);
  // The page a browser that cannot run the device gets instead: the server's own app.
  const OFF_COOKIE = 'brellow_device';

  async function fallBack(reason) {
    console.warn(`Brellow runs on the server instead: ${reason}`);
    document.cookie = `${OFF_COOKIE}=off; Path=/; SameSite=Strict; Max-Age=31536000`;
    if (navigator.serviceWorker) {
      const registrations = await navigator.serviceWorker.getRegistrations();
      await Promise.all(registrations.map((r) => r.unregister()));
    }
    window.location.replace('/');
  }

  function canRun() {
    if (!window.isSecureContext) return 'not a secure context';
    if (typeof WebAssembly !== 'object') return 'no WebAssembly';
    if (!window.Worker) return 'no workers';
    if (!navigator.serviceWorker) return 'no service workers';
    if (!navigator.storage || !navigator.storage.getDirectory) return 'no origin-private file system';
    return null;
  }

  let device = null;
  let load = 0; // which page load of this document is drawn
  const entryLoads = new Map(); // history entry key -> the load that made it

  // The service worker passes requests over a channel of its own to the worker.
  async function connectServiceWorker() {
    const channel = new MessageChannel();
    device.worker.postMessage({ port: channel.port1 }, [channel.port1]);
    const registration = await navigator.serviceWorker.ready;
    const target = navigator.serviceWorker.controller || registration.active;
    target.postMessage({ brellow: 'port' }, [channel.port2]);
  }

  async function call(request) {
    const answer = await device.call(request);
    if (answer.error !== undefined) throw new Error(answer.error);
    return answer.ok;
  }

  function requestFor(url, method, form) {
    const params = {};
    url.searchParams.forEach((value, name) => {
      if (!(name in params)) params[name] = value;
    });
    let upload = '';
    if (form) {
      for (const [name, value] of form) {
        if (typeof value !== 'string') continue;
        if (!(name in params)) params[name] = value;
      }
    }
    return {
      method,
      path: url.pathname,
      params,
      upload,
      fetch: { site: 'same-origin', mode: 'navigate', dest: 'document' },
      userAgent: navigator.userAgent,
    };
  }

  function header(answer, name) {
    const lower = name.toLowerCase();
    const found = answer.headers.find(([n]) => n.toLowerCase() === lower);
    return found ? found[1] : null;
  }

  // The page for an address, after the redirects the app answers with.
  async function pageFor(url, method, form) {
    for (let hops = 0; hops < 5; hops += 1) {
      const answer = await call({ op: 'request', request: requestFor(url, method, form) });
      const location = header(answer, 'Location');
      if (answer.status >= 300 && answer.status < 400 && location) {
        url = new URL(location, url);
        method = 'GET';
        form = null;
        continue;
      }
      return { url, answer };
    }
    throw new Error('too many redirects');
  }

  function download(answer) {
    const disposition = header(answer, 'Content-Disposition') || '';
    const match = /filename="?([^";]+)"?/.exec(disposition);
    const blob = new Blob([answer.body], { type: answer.contentType || 'application/octet-stream' });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = match ? match[1] : 'download';
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  function isDownload(answer) {
    return (header(answer, 'Content-Disposition') || '').startsWith('attachment');
  }

  // Draws a page as a load of its own would: the page before it is told it goes (its scripts
  // close their streams), its timers end, and the new page's scripts run from the start.
  function draw(html) {
    window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: false }));
    const last = setTimeout(() => {}, 0);
    for (let id = 0; id <= last; id += 1) clearTimeout(id);
    document.open();
    document.write(html);
    document.close();
    load += 1;
    if (window.navigation && navigation.currentEntry) entryLoads.set(navigation.currentEntry.key, load);
  }

  function inApp(url) {
    return (
      url.origin === window.location.origin &&
      !url.pathname.startsWith('/device/') &&
      !url.pathname.startsWith('/static/')
    );
  }

  // Links, forms, reloads and the way back within the app become page loads of this document.
  function route() {
    if (!window.navigation) return;
    navigation.addEventListener('currententrychange', () => {
      const key = navigation.currentEntry && navigation.currentEntry.key;
      if (key && !entryLoads.has(key)) entryLoads.set(key, load);
    });
    navigation.addEventListener('navigate', (event) => {
      if (!event.canIntercept || event.hashChange || event.downloadRequest !== null) return;
      const url = new URL(event.destination.url);
      if (!inApp(url)) return;
      if (event.destination.sameDocument) {
        // A page script's own entries (a sheet, htmx's pushed addresses) are its to handle.
        if (event.navigationType !== 'traverse') return;
        if (entryLoads.get(event.destination.key) === load) return;
      }
      const form = event.formData;
      const method = form ? 'POST' : 'GET';
      let page = null;
      event.intercept({
        async precommitHandler(controller) {
          page = await pageFor(url, method, form);
          if (isDownload(page.answer)) {
            download(page.answer);
            throw new DOMException('downloaded', 'AbortError');
          }
          if (page.url.href !== url.href && controller && controller.redirect && event.navigationType !== 'traverse' &&
              event.navigationType !== 'reload') {
            controller.redirect(page.url.href);
          }
        },
        async handler() {
          if (!page) page = await pageFor(url, method, form);
          if (isDownload(page.answer)) return;
          if (page.url.href !== window.location.href) history.replaceState(null, '', page.url.href);
          draw(page.answer.body);
        },
        scroll: 'manual',
      });
    });
  }

  // The service worker goes idle after a while; a word now and then keeps its channel open.
  function keepServiceWorker() {
    navigator.serviceWorker.addEventListener('message', (event) => {
      if (event.data && event.data.brellow === 'reconnect') connectServiceWorker();
    });
    setInterval(() => {
      if (navigator.serviceWorker.controller) navigator.serviceWorker.controller.postMessage({ brellow: 'ping' });
    }, 20000);
  }

  // Resolves once the service worker takes this page's requests: at once, after its first install
  // (however long the files take), or when asked (a page loaded past it, as a forced reload is).
  function controlled(registration) {
    if (navigator.serviceWorker.controller) return Promise.resolve();
    return new Promise((resolve, reject) => {
      navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true });
      const worker = registration.installing || registration.waiting || registration.active;
      if (!worker) {
        reject(new Error('no service worker'));
        return;
      }
      worker.addEventListener('statechange', () => {
        if (worker.state === 'redundant') reject(new Error('the service worker could not be installed'));
      });
      if (worker === registration.active) worker.postMessage({ brellow: 'claim' });
    });
  }

  async function boot() {
    const missing = canRun();
    if (missing) return fallBack(missing);
    try {
      // A registration that never settles (a browser that blocks service workers) is a refusal.
      const registration = await Promise.race([
        navigator.serviceWorker.register('/device/sw.js', { scope: '/', updateViaCache: 'none' }),
        new Promise((resolve, reject) => setTimeout(() => reject(new Error('no service worker')), 10000)),
      ]);
      const control = controlled(registration);
      device = await startDevice('', config.files);
      if (device.started.error !== undefined) throw new Error(device.started.error);
      window.brellowDevice = device;
      await call({ op: 'open', folder: device.started.ok.folder, locale: null, timeZone: null });
      await call({ op: 'screens', templates: '/web/templates', assets: config.assets });
      await control;
      await connectServiceWorker();
      keepServiceWorker();
      route();
      const page = await pageFor(new URL(window.location.href), 'GET', null);
      if (page.url.href !== window.location.href) history.replaceState(null, '', page.url.href);
      draw(page.answer.body);
    } catch (error) {
      fallBack(String(error && error.message ? error.message : error));
    }
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', boot);
  else boot();
})();
