// Brellow's own browser code: sheets and dialogs, menus, the floating button's tap and long
// press, haptics, refusals shown as alerts, big amounts fitted to one line, and telling the server
// when the page becomes visible again. htmx does the rest.
(function () {
  'use strict';

  var LONG_PRESS_MS = 500;

  function haptic() {
    if (navigator.vibrate) {
      try { navigator.vibrate(10); } catch (e) { /* not offered */ }
    }
  }

  // --- Dialogs: a dialog with data-open follows the server's state.
  function openDialog(dialog) {
    if (!dialog.open) dialog.showModal();
  }

  function closeDialog(dialog) {
    if (!dialog.open) return;
    // Closed here, it stays closed when a swap next to it syncs the dialogs again.
    dialog.setAttribute('data-open', 'false');
    dialog.classList.add('is-closing');
    var done = function () {
      dialog.classList.remove('is-closing');
      dialog.style.transform = '';
      dialog.close();
    };
    if (window.matchMedia('(prefers-reduced-motion: reduce)').matches) done();
    else window.setTimeout(done, 180);
  }

  // Asks the server to dismiss a dialog it keeps open, through the dialog's own cancel button.
  function dismiss(dialog) {
    var id = dialog.getAttribute('data-cancel-button');
    var cancel = id && document.getElementById(id);
    if (cancel) cancel.click();
    else closeDialog(dialog);
  }

  function syncDialogs(root) {
    var dialogs = root.querySelectorAll ? root.querySelectorAll('dialog[data-open]') : [];
    for (var i = 0; i < dialogs.length; i++) {
      if (dialogs[i].getAttribute('data-open') === 'true') openDialog(dialogs[i]);
      else if (dialogs[i].open) dialogs[i].close();
    }
  }

  document.addEventListener('cancel', function (e) {
    var dialog = e.target;
    if (!(dialog instanceof HTMLDialogElement)) return;
    e.preventDefault();
    dismiss(dialog);
  }, true);

  document.addEventListener('click', function (e) {
    var target = e.target;
    // A click on the dialog element itself lands on its backdrop.
    if (target instanceof HTMLDialogElement && target.open) {
      var r = target.getBoundingClientRect();
      var inside = e.clientX >= r.left && e.clientX <= r.right && e.clientY >= r.top && e.clientY <= r.bottom;
      if (!inside || target.classList.contains('action-sheet')) dismiss(target);
      return;
    }
    var closer = target.closest && target.closest('[data-close-dialog]');
    if (closer) dismiss(closer.closest('dialog'));
  });

  // Dragging a sheet down by its top closes it.
  function dragToClose(sheet) {
    var startY = null;
    var dy = 0;
    sheet.addEventListener('pointerdown', function (e) {
      if (!e.target.closest('.sheet-grabber, .sheet-header') || e.target.closest('button')) return;
      startY = e.clientY;
      dy = 0;
      sheet.setPointerCapture(e.pointerId);
      sheet.classList.add('is-dragging');
    });
    sheet.addEventListener('pointermove', function (e) {
      if (startY === null) return;
      dy = Math.max(0, e.clientY - startY);
      sheet.style.transform = 'translateY(' + dy + 'px)';
    });
    var end = function () {
      if (startY === null) return;
      startY = null;
      sheet.classList.remove('is-dragging');
      if (dy > 90) dismiss(sheet);
      else sheet.style.transform = '';
    };
    sheet.addEventListener('pointerup', end);
    sheet.addEventListener('pointercancel', end);
  }

  // --- Back closes a sheet: each open dialog has a history entry of the page's own above the
  // page's entry. A dialog that closes otherwise takes its entry back, so Back after it leaves the
  // screen at once. The entries hold no address of their own, and htmx never sees them.
  var LAYERS = 'brellowLayers';
  function layersOf(state) { return (state && state[LAYERS]) || 0; }
  // Dialogs that Back has asked to close count no more while the server closes them.
  var leaving = new WeakSet();
  function openLayers() {
    var all = document.querySelectorAll('dialog[open]:not([data-open="false"])');
    var out = [];
    for (var i = 0; i < all.length; i++) if (!leaving.has(all[i])) out.push(all[i]);
    return out;
  }
  var entries = layersOf(window.history.state);
  var goingBack = false;
  var syncQueued = false;
  var closeCheck = null;
  // A swap that draws an open sheet anew takes it out and puts it back a moment later (htmx
  // settles after 20 ms): a close counts once it has lasted a little.
  var CLOSE_SETTLES_MS = 100;

  function syncHistory() {
    syncQueued = false;
    if (goingBack) return;
    var open = openLayers().length;
    if (open > entries) {
      while (entries < open) {
        entries++;
        var state = {};
        state[LAYERS] = entries;
        window.history.pushState(state, '');
      }
    } else if (open < entries && !closeCheck) {
      closeCheck = window.setTimeout(function () {
        closeCheck = null;
        var still = openLayers().length;
        if (goingBack || still >= entries) return;
        goingBack = true;
        window.history.go(still - entries);
      }, CLOSE_SETTLES_MS);
    }
  }
  function queueSync() {
    if (syncQueued) return;
    syncQueued = true;
    window.setTimeout(syncHistory, 0);
  }

  window.addEventListener('popstate', function (e) {
    var layers = layersOf(e.state);
    var ours = goingBack || layers !== entries;
    if (goingBack) {
      goingBack = false;
      entries = layers;
      queueSync();
    } else if (layers < entries) {
      // Back: the dialogs above the entry close, the last opened first.
      entries = layers;
      var open = openLayers();
      for (var i = open.length - 1; i >= layers; i--) {
        leaving.add(open[i]);
        dismiss(open[i]);
      }
    } else if (layers > entries) {
      // Forward to a dialog that has closed: back to where the page is.
      entries = layers;
      queueSync();
    }
    if (ours) e.stopImmediatePropagation();
  });

  function watchLayers() {
    // After a reload the page's entry tells how many dialogs were open: one that has closed
    // meanwhile gives up its count here, one still open keeps its entry or gets one below.
    if (entries > openLayers().length) {
      entries = openLayers().length;
      var state = {};
      state[LAYERS] = entries;
      window.history.replaceState(state, '');
    }
    new MutationObserver(queueSync).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['open'] });
    queueSync();
  }

  // --- Menus: a button with aria-controls opens its menu; arrows move, Escape closes.
  var openMenu = null;

  function menuItems(menu) {
    return Array.prototype.slice.call(menu.querySelectorAll('[role="menuitem"]'));
  }

  function showMenu(menu, opener) {
    hideMenu();
    menu.hidden = false;
    openMenu = { menu: menu, opener: opener };
    if (opener) opener.setAttribute('aria-expanded', 'true');
    var items = menuItems(menu);
    if (items.length) items[0].focus();
  }

  function hideMenu(restoreFocus) {
    if (!openMenu) return;
    openMenu.menu.hidden = true;
    if (openMenu.opener) {
      openMenu.opener.setAttribute('aria-expanded', 'false');
      if (restoreFocus) openMenu.opener.focus();
    }
    openMenu = null;
  }

  document.addEventListener('keydown', function (e) {
    if (!openMenu) return;
    var items = menuItems(openMenu.menu);
    var at = items.indexOf(document.activeElement);
    if (e.key === 'Escape') { e.preventDefault(); hideMenu(true); }
    else if (e.key === 'ArrowDown') { e.preventDefault(); items[(at + 1) % items.length].focus(); }
    else if (e.key === 'ArrowUp') { e.preventDefault(); items[(at - 1 + items.length) % items.length].focus(); }
    else if (e.key === 'Tab') hideMenu(false);
  });

  document.addEventListener('pointerdown', function (e) {
    if (openMenu && !openMenu.menu.contains(e.target) && e.target !== openMenu.opener &&
        !(openMenu.opener && openMenu.opener.contains(e.target))) hideMenu(false);
  });

  function wireMenuButton(button) {
    var menu = document.getElementById(button.getAttribute('aria-controls'));
    if (!menu) return;
    button.addEventListener('click', function () {
      if (openMenu && openMenu.menu === menu) hideMenu(true);
      else showMenu(menu, button);
    });
  }

  // --- Long press: held for a moment (or a secondary click), an element matching `selector`
  // calls `open` with it instead of being tapped; the click that ends the press goes nowhere.
  function onLongPress(selector, open) {
    var timer = null;
    var pressed = null;
    var cancel = function () {
      if (timer) window.clearTimeout(timer);
      timer = null;
    };
    var target = function (e) { return e.target && e.target.closest ? e.target.closest(selector) : null; };
    document.addEventListener('pointerdown', function (e) {
      var el = target(e);
      pressed = null;
      cancel();
      if (!el || e.button !== 0) return;
      timer = window.setTimeout(function () {
        timer = null;
        pressed = el;
        haptic();
        open(el);
      }, LONG_PRESS_MS);
    }, true);
    document.addEventListener('pointerup', cancel, true);
    document.addEventListener('pointercancel', cancel, true);
    document.addEventListener('pointerleave', function (e) { if (target(e) === e.target) cancel(); }, true);
    document.addEventListener('contextmenu', function (e) {
      var el = target(e);
      if (!el) return;
      e.preventDefault();
      cancel();
      pressed = el;
      open(el);
    });
    document.addEventListener('click', function (e) {
      if (!pressed || target(e) !== pressed) return;
      pressed = null;
      e.preventDefault();
      e.stopPropagation();
    }, true);
  }

  // --- A new transaction: the server opens the entry sheet in the sheet slot.
  function openSheet(type) {
    if (!window.htmx || !document.getElementById('sheet-slot')) return;
    var values = type ? { type: type } : {};
    // A category list preselects its category for new transactions while it is shown.
    var category = document.querySelector('[data-category]');
    if (category && category.getAttribute('data-category')) values.category = category.getAttribute('data-category');
    window.htmx.ajax('POST', '/entry/new', { target: '#sheet-slot', swap: 'outerHTML', values: values });
  }

  // --- The floating button: a tap starts a transaction, a long press or secondary click opens
  // the menu of types.
  function wireFab(bar) {
    var button = bar.querySelector('.fab');
    var menu = bar.querySelector('.fab-menu');
    if (!button || !menu) return;
    button.addEventListener('click', function () {
      if (document.visibilityState !== 'visible') return;
      haptic();
      openSheet(null);
    });
    menu.addEventListener('click', function (e) {
      var item = e.target.closest('[data-entry-type]');
      if (!item) return;
      haptic();
      hideMenu(false);
      openSheet(item.getAttribute('data-entry-type'));
    });
  }
  onLongPress('.fab', function (button) {
    var menu = button.closest('.fab-bar').querySelector('.fab-menu');
    if (menu) showMenu(menu, button);
  });

  // --- A big amount shrinks to fit one line (down to a tenth of its size): one step in
  // proportion, then small steps for what rounding left over.
  function fit(root) {
    var els = root.querySelectorAll ? Array.prototype.slice.call(root.querySelectorAll('[data-fit]')) : [];
    if (root.matches && root.matches('[data-fit]')) els.push(root);
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      el.style.fontSize = '';
      if (el.scrollWidth <= el.clientWidth || !el.clientWidth) continue;
      var full = parseFloat(window.getComputedStyle(el).fontSize);
      var size = Math.max(full / 10, Math.floor(full * el.clientWidth / el.scrollWidth));
      el.style.fontSize = size + 'px';
      while (el.scrollWidth > el.clientWidth && size > full / 10) {
        size = Math.max(full / 10, size * 0.95);
        el.style.fontSize = size + 'px';
      }
    }
  }

  function wire(root) {
    var scope = root.querySelectorAll ? root : document;
    var buttons = scope.querySelectorAll('#menu-button, [data-menu-button]');
    // The entry sheet's menus have their own handling in entry.js.
    for (var i = 0; i < buttons.length; i++) if (!buttons[i].closest('.entry-sheet')) wireMenuButton(buttons[i]);
    var bars = scope.querySelectorAll('.fab-bar');
    if (scope.classList && scope.classList.contains('fab-bar')) bars = [scope];
    for (var j = 0; j < bars.length; j++) wireFab(bars[j]);
    var sheets = scope.querySelectorAll('dialog.sheet');
    for (var k = 0; k < sheets.length; k++) dragToClose(sheets[k]);
    syncDialogs(scope.parentNode || scope);
    // Once its dialog is open, or it has no width to fit in.
    fit(scope);
  }

  // --- Refusals: a message in a role=alert region where the user is looking, in the open sheet
  // if there is one, else at the top of the page. Every refused or unanswered request ends here;
  // a screen that shows a refusal in its own place marks it handled (htmx's isError false).
  var ALERT_MS = 5000;
  var alertTimer = null;

  function alertRegion() {
    var open = document.querySelectorAll('dialog[open]');
    var sheet = open.length ? open[open.length - 1] : null;
    var scope = sheet || document.body;
    var regions = scope.querySelectorAll('[data-alert]');
    for (var i = 0; i < regions.length; i++) if (regions[i].closest('dialog') === sheet) return regions[i];
    var region = document.createElement('div');
    region.className = sheet ? 'entry-toast' : 'page-toast';
    region.setAttribute('role', 'alert');
    region.setAttribute('data-alert', '');
    scope.insertBefore(region, scope.firstChild);
    return region;
  }

  function showAlert(message) {
    if (!message) return;
    var region = alertRegion();
    region.textContent = '';
    var p = document.createElement('p');
    p.className = 'toast';
    p.textContent = message;
    region.appendChild(p);
    if (alertTimer) window.clearTimeout(alertTimer);
    alertTimer = window.setTimeout(function () { region.textContent = ''; }, ALERT_MS);
  }

  // The server's fallback texts, in the page's language.
  function alertText(name) {
    var texts = document.getElementById('alert-texts');
    var p = texts && texts.content.querySelector('[data-for="' + name + '"]');
    return p ? p.textContent.trim() : '';
  }

  // The server's own words for a refusal, when its answer has any.
  function refusalText(status, type, body) {
    if (/text\/plain/.test(type || '') && body && body.length <= 300) return body.trim();
    if (/text\/html/.test(type || '') && body) {
      var doc = new DOMParser().parseFromString(body, 'text/html');
      var said = doc.querySelector('[role="alert"], .toast, [data-refusal]');
      if (said && said.textContent.trim()) return said.textContent.trim();
    }
    return alertText(status >= 500 ? 'failed' : 'refused');
  }

  document.addEventListener('htmx:responseError', function (e) {
    var xhr = e.detail && e.detail.xhr;
    if (xhr) showAlert(refusalText(xhr.status, xhr.getResponseHeader('Content-Type'), xhr.responseText));
  });
  document.addEventListener('htmx:sendError', function () { showAlert(alertText('unreachable')); });

  // A POST of the page's own, outside htmx, whose refusal shows like any other.
  function send(url, body) {
    return fetch(url, { method: 'POST', credentials: 'same-origin', body: body || '' }).then(function (r) {
      if (r.ok) return r;
      return r.text().then(function (text) {
        showAlert(refusalText(r.status, r.headers.get('Content-Type'), text));
        return r;
      });
    }, function () {
      showAlert(alertText('unreachable'));
      return null;
    });
  }

  // For the screens' own scripts.
  window.brellowUi = {
    showMenu: showMenu, hideMenu: hideMenu, haptic: haptic, onLongPress: onLongPress, showAlert: showAlert, send: send,
  };

  // --- Coming back to the page: the server runs what the app does when it becomes active.
  var hiddenSince = null;
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden') { hiddenSince = Date.now(); return; }
    if (hiddenSince === null || !document.body.hasAttribute('data-events')) return;
    hiddenSince = null;
    send('/active');
  });

  var started = false;
  function start() {
    if (started) return;
    started = true;
    wire(document);
    watchLayers();
    window.addEventListener('resize', function () { fit(document); });
    if (window.htmx) {
      document.body.addEventListener('htmx:load', function (e) {
        if (e.detail && e.detail.elt && e.detail.elt !== document.body) wire(e.detail.elt);
      });
    }
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
