// The page half of the shell's event subscriptions. No page may subscribe,
// so nothing calls it; it stays because the web app is written against it.
(function () {
  'use strict';
  const bridge = window.__LUMORA_BRIDGE__;
  Object.defineProperty(window.__LUMORA_EVENTS__, 'unregisterListener', {
    value: function unregisterListener(event, eventId) {
      bridge.unregisterCallback(eventId);
    },
    writable: false, enumerable: false, configurable: false,
  });
})();
