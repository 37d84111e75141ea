// The entry sheet in the page: keys that react on press with a click and a buzz, the amount's
// tap and long press, the header menus, the note field, the picker's segments, and the sheet
// slot that ignores a repeat of what it already shows. Refusals show through app.js.
(function () {
  'use strict';

  function ui() { return window.brellowUi || {}; }
  function closest(target, selector) { return target && target.closest ? target.closest(selector) : null; }
  function trigger(elt, name) { if (window.htmx) window.htmx.trigger(elt, name); }

  // --- Key feedback: a very short click as media audio (silent when the device is muted) and
  // a buzz where the device offers one. Creating the audio context can take the better part of a
  // second, so it is never done on a key's press: the first press asks for it once its digit has
  // been drawn, and the clicks start from the next press.
  var audio = null;
  var audioAsked = false;

  function createAudio() {
    if (audio) return;
    try {
      var Ctx = window.AudioContext || window.webkitAudioContext;
      if (Ctx) audio = new Ctx();
    } catch (e) { /* no audio here */ }
  }

  function createAudioAfterDigit() {
    if (audioAsked) return;
    audioAsked = true;
    var done = false;
    var later = function () {
      if (done) return;
      done = true;
      document.removeEventListener('htmx:afterSettle', onSettle);
      // After the frame that shows the digit.
      window.requestAnimationFrame(function () { window.setTimeout(createAudio, 0); });
    };
    var onSettle = function (e) {
      if (e.target && e.target.id === 'entry-amount') later();
    };
    document.addEventListener('htmx:afterSettle', onSettle);
    window.setTimeout(later, 1500);
  }

  function clickSound(isDelete) {
    if (!audio) { createAudioAfterDigit(); return; }
    try {
      if (audio.state === 'suspended') audio.resume();
      var t = audio.currentTime;
      var osc = audio.createOscillator();
      var gain = audio.createGain();
      osc.type = 'triangle';
      osc.frequency.value = isDelete ? 900 : 1600;
      gain.gain.setValueAtTime(0.08, t);
      gain.gain.exponentialRampToValueAtTime(0.0001, t + 0.03);
      osc.connect(gain);
      gain.connect(audio.destination);
      osc.start(t);
      osc.stop(t + 0.035);
    } catch (e) { /* no audio here */ }
  }
  function keyFeedback(isDelete) {
    if (navigator.vibrate) {
      try { navigator.vibrate(8); } catch (e) { /* not offered */ }
    }
    clickSound(isDelete);
  }

  function press(key) {
    key.classList.add('is-pressed');
    // The digit's request goes first; the feedback never holds it up.
    trigger(key, 'entry-press');
    keyFeedback(key.value === 'delete');
  }
  function release(key) {
    window.setTimeout(function () { key.classList.remove('is-pressed'); }, 70);
  }

  document.addEventListener('pointerdown', function (e) {
    var key = closest(e.target, '.key');
    if (!key || e.button !== 0) return;
    press(key);
    var up = function () {
      release(key);
      key.removeEventListener('pointerup', up);
      key.removeEventListener('pointercancel', up);
      key.removeEventListener('pointerleave', up);
    };
    key.addEventListener('pointerup', up);
    key.addEventListener('pointercancel', up);
    key.addEventListener('pointerleave', up);
  });

  // A keyboard's Enter or Space on a key comes as a click without a pointer.
  document.addEventListener('click', function (e) {
    var key = closest(e.target, '.key');
    if (key && e.detail === 0) { press(key); release(key); }
  });

  // Typing on a hardware keyboard while the sheet is open and no field has the focus.
  var typed = { '.': 'separator', ',': 'separator', Backspace: 'delete' };
  document.addEventListener('keydown', function (e) {
    var sheet = document.getElementById('entry-sheet');
    if (!sheet || !sheet.open || e.ctrlKey || e.metaKey || e.altKey) return;
    if (document.querySelector('dialog.subsheet[open]')) return;
    var active = document.activeElement;
    if (active && (active.tagName === 'INPUT' || active.tagName === 'TEXTAREA')) return;
    var value = /^[0-9]$/.test(e.key) ? e.key : typed[e.key];
    if (!value) return;
    var key = sheet.querySelector('.key[value="' + value + '"]');
    if (!key) return;
    e.preventDefault();
    press(key);
    release(key);
  });

  // --- The amount: a tap cycles the currency, a long press or secondary click opens its menu.
  function amountMenu(button) {
    var menu = document.getElementById(button.getAttribute('aria-controls'));
    if (menu && ui().showMenu) ui().showMenu(menu, button);
  }
  if (ui().onLongPress) ui().onLongPress('#amount-button', amountMenu);
  document.addEventListener('click', function (e) {
    var button = closest(e.target, '#amount-button');
    if (button) trigger(button, 'entry-tap');
  });
  document.addEventListener('keydown', function (e) {
    var button = closest(e.target, '#amount-button');
    if (button && e.key === 'ArrowDown') { e.preventDefault(); amountMenu(button); }
  });

  // --- The header's menus.
  document.addEventListener('click', function (e) {
    var opener = closest(e.target, '.entry-sheet [data-menu-button]');
    if (opener) {
      var menu = document.getElementById(opener.getAttribute('aria-controls'));
      if (!menu) return;
      if (menu.hidden) { if (ui().showMenu) ui().showMenu(menu, opener); }
      else if (ui().hideMenu) ui().hideMenu(true);
      return;
    }
    if (closest(e.target, '.entry-sheet [role^="menuitem"]') && ui().hideMenu) ui().hideMenu(false);
  });

  // --- The note: the row becomes a field; Enter or leaving it saves.
  document.addEventListener('click', function (e) {
    var button = closest(e.target, '[data-note-edit]');
    if (!button) return;
    var form = button.parentNode.querySelector('.note-form');
    if (!form) return;
    button.hidden = true;
    form.hidden = false;
    var field = form.querySelector('input');
    field.focus();
    field.setSelectionRange(field.value.length, field.value.length);
  });
  document.addEventListener('keydown', function (e) {
    if (e.key !== 'Escape' || !closest(e.target, '.note-field')) return;
    // Escape ends the note, not the sheet.
    e.preventDefault();
    e.target.blur();
  });

  // --- The picker's segments change only the list shown.
  function selectSegment(tab) {
    var tabs = tab.parentNode.querySelectorAll('[role="tab"]');
    for (var i = 0; i < tabs.length; i++) {
      var on = tabs[i] === tab;
      tabs[i].setAttribute('aria-selected', on ? 'true' : 'false');
      tabs[i].tabIndex = on ? 0 : -1;
      var panel = document.getElementById(tabs[i].getAttribute('aria-controls'));
      if (panel) panel.hidden = !on;
    }
  }
  document.addEventListener('click', function (e) {
    var tab = closest(e.target, '.segments [role="tab"]');
    if (tab) selectSegment(tab);
  });
  document.addEventListener('keydown', function (e) {
    var tab = closest(e.target, '.segments [role="tab"]');
    if (!tab || (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight')) return;
    var tabs = Array.prototype.slice.call(tab.parentNode.querySelectorAll('[role="tab"]'));
    var next = tabs[(tabs.indexOf(tab) + (e.key === 'ArrowRight' ? 1 : tabs.length - 1)) % tabs.length];
    selectSegment(next);
    next.focus();
  });

  // --- An inner sheet drags on its own, not together with the entry sheet around it.
  function wireSubsheets(root) {
    var sheets = root.querySelectorAll ? root.querySelectorAll('dialog.subsheet') : [];
    for (var i = 0; i < sheets.length; i++) {
      sheets[i].addEventListener('pointerdown', function (e) { e.stopPropagation(); });
    }
  }

  function keyOf(html) {
    var m = /data-key="([^"]*)"/.exec(html || '');
    return m ? m[1] : null;
  }

  document.addEventListener('htmx:beforeSwap', function (e) {
    var d = e.detail;
    // The stream's news of a sheet this page already shows changes nothing.
    if (d.target && d.target.id === 'sheet-slot' && d.requestConfig && d.requestConfig.verb === 'get') {
      if (keyOf(d.serverResponse) === d.target.getAttribute('data-key')) d.shouldSwap = false;
    }
  });

  function start() {
    wireSubsheets(document);
    document.body.addEventListener('htmx:load', function (e) {
      if (e.detail && e.detail.elt) wireSubsheets(e.detail.elt.parentNode || e.detail.elt);
    });
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
