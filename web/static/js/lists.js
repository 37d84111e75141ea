// The list screens' own code: the back link returns through the browser's history when the
// previous page was ours, and the search field sends its text after a pause in typing.
(function () {
  'use strict';

  var WAIT_MS = 300;

  document.addEventListener('click', function (e) {
    var back = e.target.closest && e.target.closest('[data-back]');
    if (!back || e.defaultPrevented || e.button !== 0 || e.metaKey || e.ctrlKey || e.shiftKey) return;
    var ref = document.referrer;
    if (ref && ref.indexOf(location.origin + '/') === 0 && history.length > 1) {
      e.preventDefault();
      history.back();
    }
  });

  // --- Search: every change cancels the pending request and starts a new one, which waits,
  // sends the text, waits again and only then counts the text as searched. "No Results Found"
  // shows only for the searched text, so it never flashes while a newer text is pending.
  var input = null;
  var pending = null;
  var lastSearched = null;

  function showNoResults() {
    var none = document.querySelector('[data-no-results]');
    var results = document.querySelector('[data-search-results]');
    if (results) results.hidden = !input || input.value === '';
    if (none) none.hidden = !input || input.value === '' || input.value !== lastSearched;
  }

  function cancel() {
    if (pending) window.clearTimeout(pending);
    pending = null;
  }

  function send(text) {
    var body = new URLSearchParams();
    body.set('q', text);
    if (window.brellowUi) window.brellowUi.send('/search/query', body);
    history.replaceState(history.state, '', '/search' + (text ? '?q=' + encodeURIComponent(text) : ''));
  }

  function request(text, sendFirst) {
    cancel();
    pending = window.setTimeout(function () {
      if (sendFirst) send(text);
      pending = window.setTimeout(function () {
        pending = null;
        lastSearched = text;
        showNoResults();
      }, WAIT_MS);
    }, sendFirst ? WAIT_MS : 0);
  }

  function start() {
    input = document.querySelector('[data-search-input]');
    if (!input) return;
    var form = input.form;
    if (form) form.addEventListener('submit', function (e) { e.preventDefault(); });
    input.addEventListener('input', function () {
      showNoResults();
      request(input.value, true);
    });
    // The page's address already searched its text: it counts once the second wait has passed.
    request(input.value, false);
    showNoResults();
    if (!input.value) input.focus();
  }

  document.addEventListener('htmx:afterSwap', function (e) {
    if (input && e.target && e.target.hasAttribute && e.target.hasAttribute('data-search-results')) showNoResults();
  });
  document.addEventListener('htmx:afterSettle', function () { if (input) showNoResults(); });
  window.addEventListener('pagehide', cancel);

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
