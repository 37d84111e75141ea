// The budget screen in the page: a row's menu on long press or secondary click, the delete
// confirmation, and the editor sheet's amount field — its focus told to the server, "Done"
// pressed without taking the focus first, Enter and Escape, no swiping the sheet away while the
// field has the focus, and a slot that ignores a repeat of the sheet it already shows.
(function () {
  'use strict';

  function ui() { return window.brellowUi || {}; }
  function closest(target, selector) { return target && target.closest ? target.closest(selector) : null; }
  function field() { return document.getElementById('budget-amount'); }
  function fieldFocused() { var f = field(); return !!f && document.activeElement === f; }

  // --- Row menus.
  function openRowMenu(row) {
    var menu = document.getElementById(row.getAttribute('data-context-menu'));
    if (!menu || !ui().showMenu) return;
    var opener = document.querySelector('[aria-controls="' + menu.id + '"]');
    ui().showMenu(menu, opener);
  }

  if (ui().onLongPress) ui().onLongPress('[data-context-menu]', openRowMenu);

  // --- The delete confirmation.
  document.addEventListener('click', function (e) {
    var item = closest(e.target, '[data-confirm]');
    if (!item) return;
    if (ui().hideMenu) ui().hideMenu(false);
    var dialog = document.getElementById(item.getAttribute('data-confirm'));
    if (dialog && !dialog.open) dialog.showModal();
  });

  // --- The amount field.
  function setFocused(value) {
    var flag = document.getElementById('budget-focused');
    if (flag) flag.value = value ? '1' : '0';
  }
  // Capturing, so the flag is set before the field's own handlers send it.
  document.addEventListener('focus', function (e) {
    if (e.target && e.target.id === 'budget-amount') setFocused(true);
  }, true);
  document.addEventListener('blur', function (e) {
    if (e.target && e.target.id === 'budget-amount') setFocused(false);
  }, true);

  // "Done" shows while the field has the focus: pressing it must not take the focus first, or it
  // would leave before the click lands.
  document.addEventListener('mousedown', function (e) {
    if (closest(e.target, '[data-keep-focus]')) e.preventDefault();
  }, true);
  document.addEventListener('click', function (e) {
    if (closest(e.target, '[data-keep-focus]') && fieldFocused()) field().blur();
  }, true);

  document.addEventListener('keydown', function (e) {
    if (!e.target || e.target.id !== 'budget-amount') return;
    if (e.key === 'Enter') {
      e.preventDefault();
      var done = document.querySelector('#budget-done button');
      if (done) done.click();
      else e.target.blur();
    } else if (e.key === 'Escape') {
      // Escape puts the keyboard away; the sheet stays while the field has the focus.
      e.preventDefault();
      e.target.blur();
    }
  });

  var pressWhileFocused = false;
  document.addEventListener('pointerdown', function (e) {
    var sheet = closest(e.target, '#budget-sheet');
    pressWhileFocused = !!sheet && fieldFocused();
    // No dragging the sheet down while typing.
    if (pressWhileFocused && closest(e.target, '.sheet-grabber, .sheet-header') && !closest(e.target, 'button')) {
      e.stopPropagation();
    }
  }, true);
  document.addEventListener('click', function (e) {
    if (e.target && e.target.id === 'budget-sheet' && pressWhileFocused) e.stopPropagation();
  }, true);

  // --- The slot's repeats. Refusals show through app.js, inside the open sheet.
  function keyOf(html) {
    var m = /data-key="([^"]*)"/.exec(html || '');
    return m ? m[1] : null;
  }

  // On the sheet's host, which stays while its insides are swapped.
  function onBeforeSwap(e) {
    var d = e.detail;
    if (d.target && d.target.id === 'budget-sheet-slot' && keyOf(d.serverResponse) === d.target.getAttribute('data-key')) {
      d.shouldSwap = false;
    }
  }

  // A refresh of the content that would show the same is left out.
  function onContentSwap(e) {
    var d = e.detail;
    if (d.target && d.target.id === 'budget' && d.requestConfig && d.requestConfig.verb === 'get' &&
        keyOf(d.serverResponse) === d.target.getAttribute('data-key')) d.shouldSwap = false;
  }

  function start() {
    var host = document.getElementById('budget-sheet-host');
    if (!host) return;
    host.addEventListener('htmx:beforeSwap', onBeforeSwap);
    host.parentNode.addEventListener('htmx:beforeSwap', onContentSwap);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
