// The balance screen's own gestures: swiping a transaction row to reveal "Delete", asking for more
// feed rows each time the end of the feed comes into view, telling the feed's refresh what the
// page shows, and keeping the account menu open while the accounts change behind it.
(function () {
  'use strict';

  var SLOP = 8;

  // --- Swipe to delete
  var drag = null;
  var suppressClickIn = null;

  function deleteWidth(row) {
    var button = row.querySelector('.entry-delete');
    return button ? button.offsetWidth : 88;
  }

  function closeRows(except) {
    var open = document.querySelectorAll('[data-entry-row].is-open');
    for (var i = 0; i < open.length; i++) if (open[i] !== except) open[i].classList.remove('is-open');
  }

  document.addEventListener('pointerdown', function (e) {
    var main = e.target.closest && e.target.closest('[data-entry-row] .entry-main');
    if (!main) {
      if (!(e.target.closest && e.target.closest('.entry-delete'))) closeRows(null);
      return;
    }
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    var row = main.parentNode;
    closeRows(row);
    drag = {
      row: row, main: main, id: e.pointerId, x: e.clientX, y: e.clientY, moving: false,
      base: row.classList.contains('is-open') ? -deleteWidth(row) : 0, offset: 0,
    };
  });

  document.addEventListener('pointermove', function (e) {
    if (!drag || e.pointerId !== drag.id) return;
    var dx = e.clientX - drag.x;
    var dy = e.clientY - drag.y;
    if (!drag.moving) {
      if (Math.abs(dy) > SLOP && Math.abs(dy) > Math.abs(dx)) { drag = null; return; }
      if (Math.abs(dx) <= SLOP) return;
      drag.moving = true;
      drag.row.classList.add('is-dragging');
      try { drag.main.setPointerCapture(e.pointerId); } catch (err) { /* already gone */ }
    }
    var width = deleteWidth(drag.row);
    drag.offset = Math.max(-width * 1.25, Math.min(0, drag.base + dx));
    drag.main.style.transform = 'translateX(' + drag.offset + 'px)';
  });

  function endDrag(e) {
    if (!drag || e.pointerId !== drag.id) return;
    var d = drag;
    drag = null;
    if (!d.moving) {
      // A tap on an open row closes it instead of opening the transaction.
      if (d.base !== 0) { d.row.classList.remove('is-open'); suppressClickIn = d.main; }
      return;
    }
    d.row.classList.remove('is-dragging');
    d.main.style.transform = '';
    d.row.classList.toggle('is-open', d.offset < -deleteWidth(d.row) / 2);
    suppressClickIn = d.main;
  }
  document.addEventListener('pointerup', endDrag);
  document.addEventListener('pointercancel', function (e) {
    if (!drag || e.pointerId !== drag.id) return;
    drag.row.classList.remove('is-dragging');
    drag.main.style.transform = '';
    drag = null;
  });

  // A swipe is no tap: the click that follows it never reaches the row's own handler.
  document.addEventListener('click', function (e) {
    if (!suppressClickIn) return;
    var main = suppressClickIn;
    suppressClickIn = null;
    if (main.contains(e.target)) { e.preventDefault(); e.stopPropagation(); }
  }, true);

  // --- More rows: each time the end of the feed comes into view. The end row stays while rows
  // are added before it; a new end row (the screen drawn anew) is watched afresh, and while it
  // stays in view across a redraw it has not come into view again. A request that brought no new
  // rows is not repeated until the feed has changed, or the end would be asked for again and again.
  var endInView = false;
  var observer = null;
  var watched = null;
  var rowsAtLastRequest = -1;

  function shownRows() { return document.querySelectorAll('[data-entry-row]').length; }

  function requestMore() {
    var rows = shownRows();
    if (rows === rowsAtLastRequest) return;
    rowsAtLastRequest = rows;
    if (window.brellowUi) window.brellowUi.send('/balance/more');
  }

  function watchEnd() {
    var end = document.querySelector('[data-feed-more]');
    if (end === watched) return;
    if (observer) observer.disconnect();
    observer = null;
    watched = end;
    if (!end) { endInView = false; return; }
    observer = new IntersectionObserver(function (entries) {
      for (var i = 0; i < entries.length; i++) {
        if (!entries[i].isIntersecting) { endInView = false; continue; }
        if (!endInView) { endInView = true; requestMore(); }
      }
    });
    observer.observe(end);
  }

  // --- The feed's refresh tells the server what the page shows: the marks of the part above the
  // feed and of each day. The answer holds only what changed, which htmx swaps in.
  var MAX_MARKS = 15000;
  document.addEventListener('htmx:configRequest', function (e) {
    if (e.detail.path !== '/balance/feed') return;
    var top = document.getElementById('balance-top');
    if (!top) return;
    e.detail.parameters.top = top.getAttribute('data-v') || '';
    var marks = document.querySelectorAll('#feed-sections [data-v]');
    var shown = '';
    for (var i = 0; i < marks.length; i++) shown += marks[i].getAttribute('data-v');
    // Past the limit the server sends the whole feed.
    if (shown.length <= MAX_MARKS) e.detail.parameters.shown = shown;
  });

  // --- The account menu stays open while the accounts change behind it; the picker is drawn anew
  // once it closes.
  var pickerStale = false;
  function pickerMenuOpen() {
    var menu = document.getElementById('picker-menu');
    return !!menu && !menu.hidden;
  }
  document.addEventListener('htmx:confirm', function (e) {
    var elt = e.detail && e.detail.elt;
    if (elt && elt.id === 'account-picker' && e.detail.verb === 'get' && pickerMenuOpen()) {
      e.preventDefault();
      pickerStale = true;
    }
  });
  // A redraw asked for before the menu opened may arrive while it is open: it waits too.
  document.addEventListener('htmx:beforeSwap', function (e) {
    var d = e.detail || {};
    var target = d.target;
    var verb = d.requestConfig && d.requestConfig.verb;
    if (target && target.id === 'account-picker' && verb === 'get' && pickerMenuOpen()) {
      d.shouldSwap = false;
      pickerStale = true;
    }
  });
  var menuWatch = new MutationObserver(function () {
    if (pickerStale && !pickerMenuOpen() && window.htmx) {
      pickerStale = false;
      var picker = document.getElementById('account-picker');
      if (picker) window.htmx.trigger(picker, 'refresh');
    }
  });

  function wire(root) {
    watchEnd();
    var menu = document.getElementById('picker-menu');
    menuWatch.disconnect();
    if (menu) menuWatch.observe(menu, { attributes: true, attributeFilter: ['hidden'] });
  }

  function start() {
    wire(document);
    document.body.addEventListener('htmx:load', function (e) {
      if (e.detail && e.detail.elt && e.detail.elt !== document.body) wire(e.detail.elt);
    });
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
