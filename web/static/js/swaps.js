// A refresh that a stream event asks for swaps nothing when it would show what the screen
// already shows. Every write is followed by such refreshes (the writer's own change, then the
// store's notice of it); swapping equal content would replace the rows under the user's finger,
// move the focus away and leave new buttons inert until htmx wires them.
(function () {
  'use strict';

  function positionOf(text) {
    var m = /^(\d+)-(\d+)$/.exec(text || '');
    return m ? { model: m[1], change: Number(m[2]) } : null;
  }

  function streamEvent(detail) {
    var trigger = detail && detail.requestConfig && detail.requestConfig.triggeringEvent;
    return trigger && /^sse:/.test(trigger.type) ? trigger : null;
  }

  // What an answer shows in its target: the answer without the parts it sends elsewhere.
  // Both sides go through the parser, so that equal content compares equal however it was written.
  function shownPart(text) {
    var template = document.createElement('template');
    template.innerHTML = text;
    var elsewhere = template.content.querySelectorAll('[hx-swap-oob]');
    for (var i = 0; i < elsewhere.length; i++) elsewhere[i].remove();
    return template.innerHTML.trim();
  }

  // A response names the change of the app model it shows; an event about that change or an
  // older one needs no request at all.
  document.addEventListener('htmx:beforeRequest', function (e) {
    var trigger = streamEvent(e.detail);
    if (!trigger || !trigger.detail) return;
    var at = positionOf(trigger.detail.lastEventId);
    var shown = positionOf(e.detail.elt && e.detail.elt.brellowPosition);
    if (at && shown && at.model === shown.model && at.change <= shown.change) e.preventDefault();
  });

  // An event that comes while its element's refresh is on its way is queued by htmx on the
  // element that the answer then replaces, so it would be lost: the newest event per element is
  // kept here and asked again once the new element is wired, when the answer is older.
  var newest = {};  // element id → the newest stream event for it
  document.addEventListener('htmx:sseMessage', function (e) {
    var message = e.detail;
    if (e.target.id && message && positionOf(message.lastEventId)) newest[e.target.id] = message;
  });

  document.addEventListener('htmx:load', function (e) {
    var elt = e.target;
    var message = elt.id && newest[elt.id];
    var at = message && positionOf(message.lastEventId);
    var shown = positionOf(elt.brellowPosition);
    if (at && shown && at.model === shown.model && at.change > shown.change && window.htmx)
      window.htmx.trigger(elt, 'sse:' + message.type, message);
  });

  var pending = new WeakMap();  // request → what its answer shows

  document.addEventListener('htmx:beforeSwap', function (e) {
    var d = e.detail;
    if (!d.xhr || d.xhr.status !== 200 || typeof d.serverResponse !== 'string') return;
    // An answer of swaps elsewhere is made for what the page reported it shows: never a repeat.
    if (d.requestConfig && d.requestConfig.elt && d.requestConfig.elt.getAttribute('hx-swap') === 'none') return;
    // Only what a stream event can refresh is worth remembering: the parse is not free on a
    // long feed.
    if (!d.target || !/sse:/.test(d.target.getAttribute('hx-trigger') || '')) return;
    var part = shownPart(d.serverResponse);
    if (streamEvent(d) && d.target.brellowShown === part) {
      d.shouldSwap = false;
      return;
    }
    pending.set(d.xhr, part);
  });

  document.addEventListener('htmx:afterSwap', function (e) {
    var elt = e.target;
    if (!(elt instanceof Element)) return;
    var xhr = e.detail && e.detail.xhr;
    if (!xhr) return;
    // Kept as properties: htmx wires an element again whenever its attributes change.
    var position = xhr.getResponseHeader('X-Brellow-Position');
    if (position) elt.brellowPosition = position;
    if (elt === e.detail.target || elt.id === (e.detail.target && e.detail.target.id)) elt.brellowShown = pending.get(xhr);
  });
})();
