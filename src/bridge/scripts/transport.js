// The call transport: a POST on the ipc scheme, or the native message
// handler once the page's policy has blocked the scheme. The invoke key
// lives only in this closure, and only in a document of an origin with a
// grant: WebKit's URL patterns that bring this script ignore the port, and
// no page script has run yet, so the document's own origin is read here.
(function () {
  'use strict';
  const ORIGIN = window.location.origin;
  const KEY = __LUMORA_KEY_ORIGINS__.includes(ORIGIN) ? __LUMORA_INVOKE_KEY__ : '';
  const bridge = window.__LUMORA_BRIDGE__;
  const fixed = (value) => ({ value, writable: false, enumerable: false, configurable: false });

  // Everything the key passes through is taken now, before any page script
  // can replace it.
  const nativeFetch = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const encode = encodeURIComponent;
  const isView = ArrayBuffer.isView;
  const isArray = Array.isArray;
  const ownKeys = Object.keys;
  const iterator = Symbol.iterator;
  const handler = window.webkit.messageHandlers.ipc;
  const post = handler.postMessage.bind(handler);
  const warn = console.warn.bind(console);

  function replacer(key, value) {
    if (value instanceof Map) return Object.fromEntries(value);
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (value !== null && typeof value === 'object' && typeof value.toLumoraIpc === 'function') {
      return value.toLumoraIpc();
    }
    return value;
  }
  const toJson = (value) => stringify(value, replacer) ?? 'null';

  // The page's own headers read the way fetch reads init.headers: a Headers
  // object or any other iterable of [name, value] pairs, else a record. The
  // bridge's headers replace any page header of the same name, in any case.
  const OWN = { __proto__: null, 'content-type': 1, 'lumora-callback': 1, 'lumora-error': 1, 'lumora-invoke-key': 1 };
  function pageHeaders(init) {
    const out = { __proto__: null };
    if (init === undefined) return out;
    if (init === null || (typeof init !== 'object' && typeof init !== 'function')) {
      throw new TypeError('options.headers must be an object');
    }
    const add = (name, value) => {
      name = String(name);
      value = String(value);
      if (OWN[name.toLowerCase()]) return;
      // Names differing only in case stay apart; fetch joins them too.
      out[name] = name in out ? out[name] + ', ' + value : value;
    };
    if (typeof init[iterator] === 'function') {
      for (const pair of init) {
        const items = [...pair];
        if (items.length !== 2) throw new TypeError('a header must be a [name, value] pair');
        add(items[0], items[1]);
      }
    } else {
      for (const name of ownKeys(init)) add(name, init[name]);
    }
    return out;
  }

  let schemeFailed = false;

  function viaHandler(message) {
    const { cmd, callback, error, payload, options } = message;
    // Built as text so no page hook (toJSON, getters) ever sees an object
    // that holds the key.
    const text = '{"cmd":' + stringify(String(cmd)) +
      ',"callback":' + stringify(callback) + ',"error":' + stringify(error) +
      ',"payload":' + toJson(payload) +
      ',"options":' + toJson({ ...options, customProtocolIpcBlocked: schemeFailed }) +
      ',"__invokeKey":' + stringify(KEY) + ',"__origin":' + stringify(ORIGIN) + '}';
    post(text);
  }

  function viaScheme(message) {
    const { cmd, callback, error, payload, options } = message;
    const raw = payload instanceof ArrayBuffer || isView(payload) || isArray(payload);
    // An array stands for its byte values.
    const body = raw ? (isArray(payload) ? new Uint8Array(payload) : payload) : toJson(payload);
    // Null prototypes: fetch reads optional members of these objects, and an
    // inherited getter must not get to look at the key.
    const headers = {
      __proto__: null,
      ...pageHeaders(options && options.headers),
      'Content-Type': raw ? 'application/octet-stream' : 'application/json',
      'Lumora-Callback': String(callback),
      'Lumora-Error': String(error),
      'Lumora-Invoke-Key': KEY,
    };
    const init = { __proto__: null, method: 'POST', body, headers };
    nativeFetch('ipc://localhost/' + encode(cmd), init).then(
      (response) => {
        const ok = response.headers.get('Lumora-Response') === 'ok';
        const type = (response.headers.get('Content-Type') || '').split(',')[0];
        const read = type === 'application/json' ? response.json()
          : type === 'text/plain' ? response.text() : response.arrayBuffer();
        return read.then(
          (data) => bridge.runCallback(ok ? callback : error, data),
          (reason) => bridge.runCallback(error, String(reason)));
      },
      (reason) => {
        warn('[lumora] the ipc scheme is blocked here; calls go through the message handler', reason);
        schemeFailed = true;
        viaHandler(message);
      });
  }

  function postMessage(message) {
    if (schemeFailed) viaHandler(message);
    else viaScheme(message);
  }

  Object.defineProperty(window, 'ipc', fixed(Object.freeze({ postMessage: (text) => post(text) })));
  Object.defineProperty(bridge, 'postMessage', fixed(postMessage));
})();
