// The accounts and categories screens' own code: the emoji picker (its text field takes the
// system's emoji keyboard or panel, and the server's rule decides which emoji stays), the sign
// button of the balance, "Done" waiting for a name, refusals shown where the user looks, and
// reordering rows by dragging their handle.
(function () {
  'use strict';

  // --- Emoji picker
  var emojiRequest = 0;

  function pickerOf(el) { return el.closest && el.closest('[data-emoji-picker]'); }

  function setPanel(picker, open) {
    var button = picker.querySelector('[data-emoji-open]');
    var panel = document.getElementById(button.getAttribute('aria-controls'));
    if (!panel) return;
    panel.hidden = !open;
    button.setAttribute('aria-expanded', open ? 'true' : 'false');
    if (open) picker.querySelector('[data-emoji-field]').focus();
  }

  // Asks the server which icon stays after `typed`; only the newest answer counts.
  function keep(picker, typed, done) {
    var value = picker.querySelector('[data-emoji-value]');
    var shown = picker.querySelector('[data-emoji-shown]');
    var ticket = ++emojiRequest;
    var query = '?typed=' + encodeURIComponent(typed) + '&current=' + encodeURIComponent(value.value);
    fetch('/emoji' + query, { credentials: 'same-origin' })
      .then(function (r) { return r.ok ? r.json() : null; })
      .then(function (answer) {
        if (!answer || ticket !== emojiRequest) return;
        value.value = answer.icon;
        shown.textContent = answer.icon;
        if (done) done();
      })
      .catch(function () {});
  }

  document.addEventListener('click', function (e) {
    var opener = e.target.closest && e.target.closest('[data-emoji-open]');
    if (opener) {
      var picker = pickerOf(opener);
      setPanel(picker, opener.getAttribute('aria-expanded') !== 'true');
      return;
    }
    var choice = e.target.closest && e.target.closest('[data-emoji-choice]');
    if (choice) {
      var p = pickerOf(choice);
      keep(p, choice.textContent.trim(), function () {
        setPanel(p, false);
        p.querySelector('[data-emoji-open]').focus();
      });
      return;
    }
    var sign = e.target.closest && e.target.closest('[data-sign-button]');
    if (sign) {
      var field = sign.form && sign.form.querySelector('[data-balance-field]');
      if (!field) return;
      var v = field.value.trim();
      field.value = v.charAt(0) === '-' ? v.slice(1) : '-' + v;
      field.focus();
    }
  });

  document.addEventListener('input', function (e) {
    var field = e.target;
    if (field.hasAttribute && field.hasAttribute('data-emoji-field')) {
      if (e.isComposing || field.value === '') return;
      var typed = field.value;
      // The field only carries what is typed; once read, it is emptied for the next emoji.
      keep(pickerOf(field), typed, function () { if (field.value === typed) field.value = ''; });
      return;
    }
    var form = field.closest && field.closest('[data-record-form]');
    if (form) updateDone(form);
  });

  document.addEventListener('keydown', function (e) {
    var field = e.target;
    if (e.key !== 'Enter' || !field.hasAttribute || !field.hasAttribute('data-emoji-field')) return;
    e.preventDefault();
    var picker = pickerOf(field);
    setPanel(picker, false);
    picker.querySelector('[data-emoji-open]').focus();
  });

  // --- "Done" only with a name
  function updateDone(form) {
    var name = form.querySelector('[data-name-field]');
    var done = form.querySelector('[data-done]');
    if (name && done) done.disabled = name.value.length === 0;
  }

  function wire(root) {
    var forms = root.querySelectorAll ? root.querySelectorAll('[data-record-form]') : [];
    for (var i = 0; i < forms.length; i++) updateDone(forms[i]);
  }

  // --- Refusals: shown in the open editor, else above the list.
  document.addEventListener('htmx:beforeSwap', function (e) {
    var d = e.detail;
    if (d.target && d.target.id === 'screen' && drag) {
      // The list stays as it is while a row is being dragged; the drop brings the new one.
      d.shouldSwap = false;
      return;
    }
    if (!d.xhr || d.xhr.status !== 400 || !/data-refusal/.test(d.serverResponse || '')) return;
    var sheet = document.getElementById('record-sheet');
    var slot = sheet && sheet.open ? sheet.querySelector('[data-editor-error]') : document.querySelector('[data-page-error]');
    if (!slot) return;
    d.shouldSwap = true;
    d.isError = false;
    d.target = slot;
    d.swapOverride = 'innerHTML';
  });

  document.addEventListener('htmx:afterSwap', function (e) {
    if (e.detail && e.detail.target && e.detail.target.id === 'screen') {
      var error = document.querySelector('[data-page-error]');
      if (error) error.textContent = '';
    }
  });

  // --- Reordering by the handle, with a pointer or a finger. Captured before the rows' swipe.
  var drag = null;

  function indexOf(row) { return Array.prototype.indexOf.call(row.parentNode.children, row); }

  document.addEventListener('pointerdown', function (e) {
    var handle = e.target.closest && e.target.closest('[data-drag-handle]');
    if (!handle || (e.pointerType === 'mouse' && e.button !== 0)) return;
    var row = handle.closest('li');
    var list = row && row.parentNode;
    if (!list || !list.hasAttribute('data-reorder')) return;
    e.preventDefault();
    e.stopPropagation();
    drag = { row: row, list: list, id: e.pointerId, startY: e.clientY, from: indexOf(row), offset: 0 };
    try { handle.setPointerCapture(e.pointerId); } catch (err) { /* gone already */ }
    row.classList.add('is-lifted');
    list.classList.add('is-sorting');
    if (window.brellowUi) window.brellowUi.haptic();
  }, true);

  document.addEventListener('pointermove', function (e) {
    if (!drag || e.pointerId !== drag.id) return;
    e.preventDefault();
    var row = drag.row;
    var offset = e.clientY - drag.startY;
    row.style.transform = 'translateY(' + offset + 'px)';
    var box = row.getBoundingClientRect();
    var middle = box.top + box.height / 2;
    var prev = row.previousElementSibling;
    var next = row.nextElementSibling;
    if (prev) {
      var p = prev.getBoundingClientRect();
      if (middle < p.top + p.height / 2) {
        drag.list.insertBefore(row, prev);
        drag.startY -= p.height;
      }
    }
    if (next) {
      var n = next.getBoundingClientRect();
      if (middle > n.top + n.height / 2) {
        drag.list.insertBefore(next, row);
        drag.startY += n.height;
      }
    }
    row.style.transform = 'translateY(' + (e.clientY - drag.startY) + 'px)';
  }, true);

  function endDrag(e, cancelled) {
    if (!drag || e.pointerId !== drag.id) return;
    var d = drag;
    drag = null;
    d.row.style.transform = '';
    d.row.classList.remove('is-lifted');
    d.list.classList.remove('is-sorting');
    var to = indexOf(d.row);
    if (cancelled || to === d.from || !window.htmx) {
      if (to !== d.from) {
        d.list.removeChild(d.row);
        d.list.insertBefore(d.row, d.list.children[d.from] || null);
      }
      return;
    }
    window.htmx.ajax('POST', d.list.getAttribute('data-reorder'), {
      target: '#screen',
      swap: 'outerHTML settle:0ms',
      values: { id: d.row.getAttribute('data-id'), position: String(to) },
    });
  }
  document.addEventListener('pointerup', function (e) { endDrag(e, false); }, true);
  document.addEventListener('pointercancel', function (e) { endDrag(e, true); }, true);

  function start() {
    wire(document);
    document.body.addEventListener('htmx:load', function (e) {
      if (e.detail && e.detail.elt) wire(e.detail.elt.parentNode || e.detail.elt);
    });
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
