// A page that the browser shows again without loading it, from its back/forward cache or (going
// back or forward) from its HTTP cache, first tells the server, by asking for its own address as
// htmx would, so that the server does what it does when that screen appears (the home screen
// brings the floating button back, for one); then its event stream brings what changed meanwhile.
// The stream lets go while the page sits in the back/forward cache (an open one would keep the
// page out of it, and holds one of the session's streams) and comes back from the last event the
// page had. htmx's stream extension makes its streams through htmx.createEventSource; this hands
// it one that outlives its connections.
(function () {
  'use strict';
  if (!window.htmx || !window.EventSource) return;

  var CLOSED = 2;
  var live = [];

  function from(url, id) {
    var u = new URL(url, window.location.href);
    u.searchParams.set('since', id);
    return u.pathname + u.search;
  }

  function Stream(url, options) {
    var self = this;
    this.url = url;
    this.options = options;
    this.withCredentials = Boolean(options && options.withCredentials);
    this.onopen = this.onerror = this.onmessage = null;
    this.listeners = [];
    this.types = {};
    this.lastId = null;
    this.closed = false;
    this.suspended = false;
    this.track = function (e) { if (e.lastEventId) self.lastId = e.lastEventId; };
    this.connect(false);
    live.push(this);
  }
  Stream.CONNECTING = Stream.prototype.CONNECTING = 0;
  Stream.OPEN = Stream.prototype.OPEN = 1;
  Stream.CLOSED = Stream.prototype.CLOSED = CLOSED;
  Object.defineProperty(Stream.prototype, 'readyState', {
    get: function () { return this.closed || this.suspended ? CLOSED : this.source.readyState; },
  });

  Stream.prototype.connect = function (restored) {
    var self = this;
    var source = new EventSource(this.lastId === null ? this.url : from(this.url, this.lastId), this.options);
    this.source = source;
    source.onopen = function (e) {
      restored = false;
      if (self.source === source && self.onopen) self.onopen(e);
    };
    source.onerror = function (e) {
      if (self.source !== source) return;
      // Refused on coming back (the session has gone meanwhile): the server decides what the
      // page may show, the sign-in page if need be.
      if (restored && source.readyState === CLOSED) { window.location.reload(); return; }
      // Given up for good: the extension makes a new stream if it tries again.
      if (source.readyState === CLOSED) self.close();
      if (self.onerror) self.onerror(e);
    };
    source.onmessage = function (e) {
      self.track(e);
      if (self.onmessage) self.onmessage(e);
    };
    Object.keys(this.types).forEach(function (type) { source.addEventListener(type, self.track); });
    this.listeners.forEach(function (l) { source.addEventListener(l[0], l[1]); });
  };

  Stream.prototype.addEventListener = function (type, fn) {
    if (!this.types[type]) {
      this.types[type] = true;
      this.source.addEventListener(type, this.track);
    }
    this.listeners.push([type, fn]);
    this.source.addEventListener(type, fn);
  };

  Stream.prototype.removeEventListener = function (type, fn) {
    this.listeners = this.listeners.filter(function (l) { return l[0] !== type || l[1] !== fn; });
    this.source.removeEventListener(type, fn);
  };

  Stream.prototype.close = function () {
    this.closed = true;
    this.source.close();
    live = live.filter(function (s) { return s !== this; }, this);
  };

  window.htmx.createEventSource = function (url) { return new Stream(url, { withCredentials: true }); };

  // Resolves once the server has taken the page as shown; a page whose session has gone loads
  // itself again instead, and the server decides what it shows.
  function shownAgain() {
    return window.fetch(window.location.href, { credentials: 'same-origin', headers: { 'HX-Request': 'true' } })
      .then(function (r) {
        if (r.status === 401 || r.status === 403) window.location.reload();
      }, function () {});
  }

  var nav = window.performance && performance.getEntriesByType && performance.getEntriesByType('navigation')[0];
  // Nothing came from the network: the HTTP cache's copy of a page gone back to.
  if (nav && nav.type === 'back_forward' && nav.transferSize === 0) shownAgain();

  window.addEventListener('pagehide', function () {
    live.forEach(function (s) {
      s.suspended = true;
      s.source.close();
    });
  });
  window.addEventListener('pageshow', function (e) {
    if (!e.persisted) return;
    shownAgain().then(function () {
      live.forEach(function (s) {
        if (!s.suspended) return;
        s.suspended = false;
        s.connect(true);
      });
    });
  });
})();
