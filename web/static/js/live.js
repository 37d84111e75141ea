// How a page follows the app model: each region names the states it shows (data-states) and asks
// for itself again (the htmx event brellow:refresh) when one of them changed, once per change.
// A change the page asked for comes back with the answer (X-Brellow-Changed); a change made
// elsewhere (another page, a command, a sync) comes through the page's one event stream as one
// event naming the states. A region asked again that would show what it shows already is answered
// 204 (X-Brellow-Shown carries the tag of what it shows), so its elements stay as they are.
//
// The stream lets go while the page sits in the back/forward cache (an open one would keep the
// page out of it, and holds one of the session's streams) and comes back from the last event the
// page had, after telling the server the page is shown again.
(function () {
  'use strict';
  if (!window.htmx) return;

  var CLOSED = 2;
  var source = null;
  var lastId = null;
  var suspended = false;

  function words(text) { return (text || '').split(' ').filter(Boolean); }

  // Asks every region that shows one of `states` for itself again, but the one an answer has
  // just drawn (by its id: its element may have been replaced meanwhile).
  function refresh(states, drawnId) {
    if (!states.length) return;
    var regions = document.querySelectorAll('[data-states]');
    for (var i = 0; i < regions.length; i++) {
      var region = regions[i];
      if (drawnId && region.id === drawnId) continue;
      var shows = words(region.getAttribute('data-states'));
      if (!shows.some(function (s) { return states.indexOf(s) >= 0; })) continue;
      // A region swapped in a moment ago may not be wired yet (htmx does it as the swap settles).
      window.htmx.process(region);
      window.htmx.trigger(region, 'brellow:refresh');
    }
  }

  function streamAddress() {
    var address = document.body && document.body.getAttribute('data-events');
    if (!address || lastId === null) return address;
    var u = new URL(address, window.location.href);
    u.searchParams.set('since', lastId);
    return u.pathname + u.search;
  }

  function connect(restored) {
    var address = streamAddress();
    if (!address || !window.EventSource) return;
    var stream = new EventSource(address, { withCredentials: true });
    source = stream;
    stream.addEventListener('changed', function (e) {
      if (e.lastEventId) lastId = e.lastEventId;
      refresh(words(e.data));
    });
    // The server no longer knows this page's session (it restarted): the page loads again.
    stream.addEventListener('reload', function () { window.location.reload(); });
    stream.onopen = function () { restored = false; };
    stream.onerror = function () {
      if (source !== stream || stream.readyState !== CLOSED) return;
      // Refused on coming back (the session has gone meanwhile): the server decides what the
      // page may show, the sign-in page if need be.
      if (restored) window.location.reload();
    };
  }

  document.addEventListener('htmx:configRequest', function (e) {
    var d = e.detail;
    var page = document.body && document.body.getAttribute('data-page');
    if (page) d.headers['X-Brellow-Page'] = page;
    var trigger = d.triggeringEvent;
    if (trigger && trigger.type === 'brellow:refresh' && d.elt && d.elt.brellowTag) d.headers['X-Brellow-Shown'] = d.elt.brellowTag;
  });

  // Heard on the request itself, from when it leaves: the element that sent it may be gone by the
  // time the answer comes (a Done button swapped out by the answer of a key typed just before).
  document.addEventListener('htmx:beforeRequest', function (e) {
    var xhr = e.detail && e.detail.xhr;
    if (!xhr) return;
    var target = e.detail.target;
    var drawnId = target && target.id;
    xhr.addEventListener('load', function () {
      var tag = xhr.getResponseHeader('X-Brellow-ETag');
      var changed = words(xhr.getResponseHeader('X-Brellow-Changed'));
      // Once htmx has swapped the answer in.
      window.setTimeout(function () {
        // Kept as a property: htmx wires an element again whenever its attributes change.
        if (tag && drawnId && xhr.status === 200) {
          var drawn = document.getElementById(drawnId);
          if (drawn) drawn.brellowTag = tag;
        }
        refresh(changed, drawnId);
      }, 0);
    });
  });

  // Resolves once the server has taken the page as shown; a page whose session has gone loads
  // itself again instead, and the server decides what it shows.
  function shownAgain() {
    return window.fetch(window.location.href, { credentials: 'same-origin', headers: { 'HX-Request': 'true' } })
      .then(function (r) {
        if (r.status === 401 || r.status === 403) window.location.reload();
      }, function () {});
  }

  window.addEventListener('pagehide', function () {
    if (!source) return;
    suspended = true;
    source.close();
  });
  window.addEventListener('pageshow', function (e) {
    if (!e.persisted || !suspended) return;
    suspended = false;
    shownAgain().then(function () { connect(true); });
  });

  function start() {
    var nav = window.performance && performance.getEntriesByType && performance.getEntriesByType('navigation')[0];
    // Nothing came from the network: the HTTP cache's copy of a page gone back to.
    if (nav && nav.type === 'back_forward' && nav.transferSize === 0) shownAgain().then(function () { connect(true); });
    else connect(false);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
