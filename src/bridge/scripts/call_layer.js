// The call layer: routing, callbacks and invoke.
(function () {
  'use strict';
  const bridge = window.__LUMORA_BRIDGE__;
  const fixed = (value) => ({ value, writable: false, enumerable: false, configurable: false });

  // Routing descriptor: nothing here reads it; it stays because the web app
  // is written against it.
  const deepFreeze = (object) => {
    for (const value of Object.values(object)) {
      if (value !== null && typeof value === 'object') deepFreeze(value);
    }
    return Object.freeze(object);
  };
  Object.defineProperty(bridge, 'routing', fixed(deepFreeze({ pattern: 'brownfield' })));

  // Routing: calls go straight to the transport. A routing layer installed
  // before this one keeps its own ipc.
  if (!('ipc' in bridge)) {
    Object.defineProperty(bridge, 'ipc', fixed(Object.freeze(function ipc(message) {
      bridge.postMessage(message);
    })));
  }

  // Core.
  const callbacks = new Map();
  const randomId = () => window.crypto.getRandomValues(new Uint32Array(1))[0];

  function transformCallback(callback, once = false) {
    let id = randomId();
    while (callbacks.has(id)) id = randomId();
    callbacks.set(id, once ? (data) => {
      callbacks.delete(id);
      return callback && callback(data);
    } : callback);
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) callback(data);
    else console.warn(`[lumora] no callback ${id}: the reply belongs to an earlier page`);
  }

  // No scheme of ours serves these URLs; it stays because the web app is
  // written against it.
  function convertFileSrc(filePath, protocol = 'asset') {
    return protocol + '://localhost/' + encodeURIComponent(filePath);
  }

  // Calls made while no ipc exists yet, sent in order once it does.
  const early = [];
  let polling = null;
  function sendEarly() {
    if (typeof bridge.ipc !== 'function') return;
    clearInterval(polling);
    polling = null;
    while (early.length) bridge.ipc(early.shift());
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((result) => {
        unregisterCallback(error);
        resolve(result);
      }, true);
      const error = transformCallback((reason) => {
        unregisterCallback(callback);
        reject(reason);
      }, true);
      const message = { cmd, callback, error, payload, options };
      if (typeof bridge.ipc === 'function' && early.length === 0) {
        bridge.ipc(message);
      } else {
        early.push(message);
        if (polling === null) polling = setInterval(sendEarly, 50);
      }
    });
  }

  Object.defineProperty(bridge, 'callbacks', fixed(callbacks));
  Object.defineProperty(bridge, 'transformCallback', fixed(transformCallback));
  Object.defineProperty(bridge, 'unregisterCallback', fixed(unregisterCallback));
  Object.defineProperty(bridge, 'runCallback', fixed(runCallback));
  Object.defineProperty(bridge, 'convertFileSrc', fixed(convertFileSrc));
  Object.defineProperty(bridge, 'invoke', fixed(invoke));

  // Events: the registry that the shell's event subscriptions would fill.
  // Subscribing is granted to no page, so it only ever holds nothing; it
  // stays because the web app is written against it.
  if (!Object.prototype.hasOwnProperty.call(window, '__LUMORA_EVENTS__')) {
    Object.defineProperty(window, '__LUMORA_EVENTS__', fixed({}));
  }
})();
