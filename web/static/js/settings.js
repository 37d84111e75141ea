// The settings screen's own browser code: the danger zone's confirmations, and choosing or
// dropping the file of the import sheet.
(function () {
  'use strict';

  document.addEventListener('click', function (e) {
    var opener = e.target.closest && e.target.closest('[data-opens-dialog]');
    if (opener) {
      var dialog = document.getElementById(opener.getAttribute('data-opens-dialog'));
      if (dialog && !dialog.open) dialog.showModal();
      return;
    }
    var chooser = e.target.closest && e.target.closest('[data-choose-file]');
    if (chooser && chooser.getAttribute('aria-disabled') !== 'true') {
      var input = document.getElementById(chooser.getAttribute('data-choose-file'));
      if (input) input.click();
    }
  });

  function dropTarget(e) {
    return e.target.closest ? e.target.closest('[data-drop-target]') : null;
  }

  // While the import sheet is open a dropped file goes to it, never to the browser's own viewer.
  document.addEventListener('dragover', function (e) {
    if (!document.getElementById('import-sheet')) return;
    e.preventDefault();
    var target = dropTarget(e);
    var marked = document.querySelectorAll('.is-drop-over');
    for (var i = 0; i < marked.length; i++) if (marked[i] !== target) marked[i].classList.remove('is-drop-over');
    if (target) target.classList.add('is-drop-over');
  });

  document.addEventListener('dragleave', function (e) {
    var target = dropTarget(e);
    if (target && !target.contains(e.relatedTarget)) target.classList.remove('is-drop-over');
  });

  document.addEventListener('drop', function (e) {
    if (!document.getElementById('import-sheet')) return;
    e.preventDefault();
    var target = dropTarget(e);
    if (!target) return;
    target.classList.remove('is-drop-over');
    var input = target.querySelector('input[type="file"]');
    if (!input || !e.dataTransfer || !e.dataTransfer.files.length) return;
    input.files = e.dataTransfer.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  });
})();
