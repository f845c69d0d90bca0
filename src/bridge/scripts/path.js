// Path conventions of this platform.
(function () {
  'use strict';
  Object.defineProperty(window.__LUMORA_BRIDGE__.plugins, 'path', {
    value: { sep: '/', delimiter: ':' }, writable: false, enumerable: false, configurable: false,
  });
})();
