// Path conventions of this platform. No command takes a path; they stay
// because the web app is written against them.
(function () {
  'use strict';
  Object.defineProperty(window.__LUMORA_BRIDGE__.plugins, 'path', {
    value: { sep: '/', delimiter: ':' }, writable: false, enumerable: false, configurable: false,
  });
})();
