// The feedback banner's answers that open a page or a mail: the link opens as usual, and the
// answer is sent on the side so the banner stays away for three months.
(function () {
  'use strict';
  document.addEventListener('click', function (e) {
    var link = e.target.closest ? e.target.closest('[data-feedback-answer]') : null;
    if (!link) return;
    htmx.ajax('POST', '/feedback/answer', {
      values: { answer: link.dataset.feedbackAnswer },
      target: '#feedback-slot',
      swap: 'innerHTML swap:300ms'
    });
  });
})();
