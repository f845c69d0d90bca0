// The labels of the window and web view that host this page: pages read
// them, and calls are judged by the same labels.
(function () {
  'use strict';
  const fixed = (value) => ({ value, writable: false, enumerable: false, configurable: false });
  Object.defineProperty(window.__LUMORA_BRIDGE__, 'metadata', fixed({
    currentWindow: { label: __LUMORA_WINDOW_LABEL__ },
    currentWebview: { label: __LUMORA_WEBVIEW_LABEL__ },
  }));
})();
