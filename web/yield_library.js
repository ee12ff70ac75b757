// The show's suspension point at each capture. Asyncify unwinds the show
// out of the export that was running it; the page keeps the function that
// rewinds into it and calls it when the next capture is due.
mergeInto(LibraryManager.library, {
  mq_page_yield__deps: ['$Asyncify'],
  mq_page_yield: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['mqResume'] = wakeUp;
    });
  },
});
