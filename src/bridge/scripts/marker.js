// Tells the page it runs inside the desktop shell, and creates the bridge
// object that the following scripts fill in.
(function () {
  'use strict';
  const fixed = (value) => ({ value, writable: false, enumerable: false, configurable: false });
  Object.defineProperty(window, '__LUMORA_DESKTOP__', fixed(true));
  if (!Object.prototype.hasOwnProperty.call(window, '__LUMORA_BRIDGE__')) {
    Object.defineProperty(window, '__LUMORA_BRIDGE__', fixed({}));
  }
  const bridge = window.__LUMORA_BRIDGE__;
  if (!Object.prototype.hasOwnProperty.call(bridge, 'plugins')) {
    Object.defineProperty(bridge, 'plugins', fixed({}));
  }
})();
