// The currency screens' own code: a closed currency sheet stays closed when the list behind it
// is swapped in again (a dialog marked open is reopened by every swap around it).
(function () {
  'use strict';

  document.addEventListener('close', function (e) {
    var dialog = e.target;
    if (dialog instanceof HTMLDialogElement && dialog.matches('.currency-sheet, .currency-picker'))
      dialog.setAttribute('data-open', 'false');
  }, true);
})();
