// The insights slider: opens at the chosen card, and a swipe or an arrow key chooses another one.
(function () {
  'use strict';

  function cards(slider) { return Array.prototype.slice.call(slider.querySelectorAll('[data-card-id]')); }

  function show(slider, card, smooth) {
    slider.scrollTo({ left: card.offsetLeft - slider.offsetLeft, behavior: smooth ? 'smooth' : 'auto' });
  }

  function nearest(slider) {
    var list = cards(slider);
    var best = null, bestGap = Infinity;
    list.forEach(function (card) {
      var gap = Math.abs(card.offsetLeft - slider.offsetLeft - slider.scrollLeft);
      if (gap < bestGap) { best = card; bestGap = gap; }
    });
    return best;
  }

  function choose(slider, card) {
    if (!card || card.dataset.cardId === slider.dataset.index) return;
    slider.dataset.index = card.dataset.cardId;
    cards(slider).forEach(function (c) {
      if (c === card) c.removeAttribute('aria-hidden'); else c.setAttribute('aria-hidden', 'true');
    });
    htmx.ajax('POST', '/insights/index', { values: { scope: slider.dataset.scope, index: card.dataset.cardId }, swap: 'none' });
  }

  function setUp(root) {
    var slider = root.querySelector ? root.querySelector('#insights-slider') : null;
    if (!slider || slider.dataset.ready) return;
    slider.dataset.ready = 'true';
    var start = slider.querySelector('[data-card-id="' + slider.dataset.index + '"]');
    if (start) show(slider, start, false);
    // Only a swipe chooses a card. The slider's own scroll to the chosen card is no choice, and
    // a slider that a redraw has replaced meanwhile reports nothing: measured out of the page,
    // every card sits at 0 and the first one would win.
    var swiping = false;
    var timer = null;
    var touched = function () { swiping = true; };
    ['pointerdown', 'touchstart', 'wheel'].forEach(function (type) {
      slider.addEventListener(type, touched, { passive: true });
    });
    slider.addEventListener('scroll', function () {
      if (!swiping) return;
      clearTimeout(timer);
      timer = setTimeout(function () {
        swiping = false;
        if (slider.isConnected) choose(slider, nearest(slider));
      }, 150);
    });
  }

  // On the document, so that a key pressed on a slider just swapped in, before htmx has announced
  // it, still moves it.
  document.addEventListener('keydown', function (e) {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    var slider = e.target && e.target.closest ? e.target.closest('#insights-slider') : null;
    if (!slider) return;
    e.preventDefault();
    // From the chosen card, not from where the scroll stands: a slider just drawn may not have
    // scrolled to it yet.
    var list = cards(slider);
    var chosen = slider.querySelector('[data-card-id="' + slider.dataset.index + '"]');
    var at = list.indexOf(chosen || nearest(slider));
    var next = list[Math.max(0, Math.min(list.length - 1, at + (e.key === 'ArrowLeft' ? -1 : 1)))];
    if (next) {
      show(slider, next, !window.matchMedia('(prefers-reduced-motion: reduce)').matches);
      choose(slider, next);
    }
  });

  function start() {
    setUp(document);
    document.body.addEventListener('htmx:load', function (e) { setUp(e.detail.elt.parentNode || document); });
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start); else start();
})();
