// Bridge scenarios, chosen with ?case=NAME. Each reports
// { event: "result", case, ... } once, then { event: "alive", n, ... }
// every 250 ms with whatever state the scenario keeps in `live`.
(function () {
  const q = new URLSearchParams(location.search);
  const name = q.get("case");
  const B = window.__LUMORA_BRIDGE__;
  const live = {};

  function plain(v) {
    if (v instanceof ArrayBuffer) return { bytes: Array.from(new Uint8Array(v)) };
    if (v instanceof Error) return { thrown: String(v) };
    return v === undefined ? null : v;
  }

  async function settle(promise) {
    try {
      return { ok: true, value: plain(await promise) };
    } catch (e) {
      return { ok: false, value: plain(e) };
    }
  }

  // A fetch to the ipc scheme made by hand, as a page without the bridge would.
  async function raw(method, headers, body) {
    try {
      const r = await fetch("ipc://localhost/presence", { method, headers, body });
      return {
        status: r.status,
        type: r.headers.get("Content-Type"),
        kind: r.headers.get("Lumora-Response"),
        body: await r.text(),
      };
    } catch (e) {
      return { failed: String(e) };
    }
  }

  const STALE_KEY = "Zx(3kVw8P!m.0aQ2r+Tb";  // well-formed, from no process

  // A same-origin frame without the injected scripts (they are for the top
  // frame only), to run one of the bridge's script files against stubs.
  function frame() {
    const f = document.createElement("iframe");
    document.body.append(f);
    return f.contentWindow;
  }
  function load(w, src) {
    return new Promise((resolve, reject) => {
      const s = w.document.createElement("script");
      s.src = new URL(src, location.href).href;
      s.onload = resolve;
      s.onerror = () => reject(new Error("cannot load " + src));
      w.document.head.append(s);
    });
  }
  const tick = () => new Promise((r) => setTimeout(r, 0));

  // Payloads for the encoder, made in the frame's realm as a page there would.
  const PAYLOADS = {
    object: () => ({ a: 1, s: "\u00e9" }),
    map: (w) => new w.Map([["k", 1]]),
    nestedMap: (w) => ({ m: new w.Map([["x", [1]]]) }),
    bytesInObject: (w) => ({ u: new w.Uint8Array([1, 2, 255]) }),
    bufferInObject: (w) => ({ b: new w.Uint8Array([7, 8]).buffer }),
    hookInObject: () => ({ h: { toLumoraIpc() { return "hooked"; } } }),
    hookWhole: () => ({ toLumoraIpc: () => ({ x: 1 }), y: 2 }),
    nullPayload: () => null,
    string: () => "text",
    arrayBuffer: (w) => new w.Uint8Array([0, 1, 255]).buffer,
    uint8Array: (w) => new w.Uint8Array([9, 8]),
    int16Array: (w) => new w.Int16Array([1, -1]),
    dataView: (w) => new w.DataView(new w.Uint8Array([5, 6, 7]).buffer, 1, 2),
    array: (w) => w.Array.of(1, 2, 3),
  };

  function describe(call) {
    const body = call.init.body;
    let shown = body;
    if (typeof body !== "string") {
      const view = ArrayBuffer.isView(body) ? new Uint8Array(body.buffer, body.byteOffset, body.byteLength)
        : new Uint8Array(body);
      shown = Array.from(view);
    }
    return { url: call.url, method: call.init.method, headers: { ...call.init.headers },
             bodyType: typeof body === "string" ? "string" : body.constructor.name, body: shown };
  }

  const cases = {
    // calls=[[cmd, payload?], ...], made one after the other.
    async invoke() {
      const results = [];
      for (const [cmd, payload] of JSON.parse(q.get("calls") || "[]")) {
        results.push({ cmd, ...(await settle(B.invoke(cmd, payload))) });
      }
      return { results };
    },

    async methods() {
      return { GET: await raw("GET"), OPTIONS: await raw("OPTIONS"), PUT: await raw("PUT", {}, "{}") };
    },

    // POSTs whose headers fail a check: answered before any key is looked at.
    async headers() {
      const good = {
        "Content-Type": "application/json",
        "Lumora-Callback": "1",
        "Lumora-Error": "2",
        "Lumora-Invoke-Key": STALE_KEY,
      };
      const without = (name) => Object.fromEntries(Object.entries(good).filter(([k]) => k !== name));
      return {
        noCallback: await raw("POST", without("Lumora-Callback"), "{}"),
        badError: await raw("POST", { ...good, "Lumora-Error": "two" }, "{}"),
        noKey: await raw("POST", without("Lumora-Invoke-Key"), "{}"),
        textPlain: await raw("POST", { ...good, "Content-Type": "text/plain" }, "{}"),
      };
    },

    // Many calls with another process's key: the scheme fails each at once.
    async flood() {
      const fetches = Number(q.get("fetches"));
      const messages = Number(q.get("messages"));
      const outcomes = await Promise.all(Array.from({ length: fetches }, () =>
        fetch("ipc://localhost/clear_presence", {
          method: "POST",
          body: "{}",
          headers: { "Content-Type": "application/json", "Lumora-Callback": "1", "Lumora-Error": "2",
                     "Lumora-Invoke-Key": STALE_KEY },
        }).then((r) => "answered " + r.status, (e) => "failed " + e.name)));
      live.fallback = null;
      const callback = B.transformCallback((v) => { live.fallback = ["resolved", v]; });
      const error = B.transformCallback((v) => { live.fallback = ["rejected", v]; });
      for (let i = 0; i < messages; ++i) {
        window.ipc.postMessage(JSON.stringify({ cmd: "clear_presence", callback, error, payload: {},
                                                __invokeKey: STALE_KEY }));
      }
      const counts = {};
      for (const o of outcomes) counts[o] = (counts[o] || 0) + 1;
      return { counts, later: await settle(B.invoke("clear_presence")) };
    },

    // options.headers as a Headers object, pairs or a record, through the real scheme.
    async pageHeaders() {
      const call = (headers) => settle(B.invoke("clear_presence", {}, { headers }));
      return {
        headersObject: await call(new Headers({ "X-A": "1" })),
        pairs: await call([["X-A", "1"], ["X-A", "2"]]),
        ownNames: await call({ "lumora-invoke-key": "forged", "content-type": "text/plain", "LUMORA-ERROR": "x" }),
        badPair: await call([["X-A"]]),
        after: await call(undefined),
      };
    },

    // Bodies at and over the size the ipc scheme reads.
    async big() {
      const limit = 16 * 1024 * 1024;
      return {
        atLimit: await settle(B.invoke("clear_presence", new Uint8Array(limit))),
        overLimit: await settle(B.invoke("clear_presence", new Uint8Array(limit + 1))),
      };
    },

    // Calls carrying another process's key, by both transports.
    async stale() {
      live.fetch = null;
      live.fallback = null;
      fetch("ipc://localhost/clear_presence", {
        method: "POST",
        body: "{}",
        headers: { "Content-Type": "application/json", "Lumora-Callback": "1", "Lumora-Error": "2",
                   "Lumora-Invoke-Key": STALE_KEY },
      }).then((r) => { live.fetch = "answered " + r.status; }, (e) => { live.fetch = "failed " + e; });
      const callback = B.transformCallback((v) => { live.fallback = ["resolved", v]; }, true);
      const error = B.transformCallback((v) => { live.fallback = ["rejected", v]; }, true);
      window.ipc.postMessage(JSON.stringify({
        cmd: "open_login", callback, error, payload: { provider: "google" }, options: {},
        __invokeKey: STALE_KEY,
      }));
      const later = await settle(B.invoke("clear_presence"));
      return { later };
    },

    // What the transport sends for each kind of payload, against a stub fetch.
    async encoder() {
      const w = frame();
      const sent = [];
      let failFetch = false;
      w.fetch = (url, init) => {
        sent.push({ url, init });
        return failFetch ? Promise.reject(new TypeError("blocked by the page")) : new Promise(() => {});
      };
      const posted = [];
      // The frame's handler object is the real one; its method is replaced
      // before the transport takes it.
      const handler = w.webkit.messageHandlers.ipc;
      Object.getPrototypeOf(handler).postMessage = (text) => posted.push(text);
      w.__LUMORA_BRIDGE__ = { runCallback() {} };
      await load(w, "/bridge/scripts/transport.js");
      const post = w.__LUMORA_BRIDGE__.postMessage;
      const payloads = {};
      for (const [id, make] of Object.entries(PAYLOADS)) {
        post({ cmd: "echo", callback: 1, error: 2, payload: make(w) });
        payloads[id] = describe(sent.pop());
      }
      post({ cmd: "plugin:opener|open_url", callback: 3, error: 4, payload: {},
             options: { headers: { "X-Extra": "yes" } } });
      const withOptions = describe(sent.pop());

      // options.headers in each form fetch takes; the bridge's own names win.
      const headerForms = {};
      const forms = {
        headersObject: () => new w.Headers([["X-Extra", "yes"], ["X-Two", "a"]]),
        pairs: () => [["X-Extra", "yes"], w.Array.of("X-Extra", "again")],
        record: () => ({ "X-Extra": "yes", "content-type": "text/plain", "LUMORA-INVOKE-KEY": "forged",
                         "lumora-callback": "9" }),
        badPair: () => [["X-Extra"]],
        notObject: () => "X-Extra",
        nullHeaders: () => null,
      };
      for (const [id, make] of Object.entries(forms)) {
        try {
          post({ cmd: "echo", callback: 3, error: 4, payload: {}, options: { headers: make() } });
          headerForms[id] = describe(sent.pop()).headers;
        } catch (e) {
          headerForms[id] = { thrown: String(e), sent: sent.length };
        }
      }

      // The scheme fails once: this call and every later one use the handler.
      failFetch = true;
      post({ cmd: "presence", callback: 5, error: 6, payload: { m: new w.Map([["a", 1]]) },
             options: { headers: { "X-Extra": "yes" } } });
      await tick();
      await tick();
      post({ cmd: "clear_presence", callback: 7, error: 8, payload: new w.Uint8Array([1, 2]).buffer });
      await tick();
      return { payloads, withOptions, headerForms, fetchesAfterFailure: sent.length, posted: posted.map((t) => JSON.parse(t)),
               postedText: posted[0] || "" };
    },

    // invoke before any ipc exists: queued, then sent in order once it does.
    async early() {
      const w = frame();
      let ipc;
      const bridge = {};
      Object.defineProperty(bridge, "ipc", { get: () => ipc, configurable: true });
      w.__LUMORA_BRIDGE__ = bridge;
      await load(w, "/bridge/scripts/call_layer.js");
      const order = [];
      const calls = [bridge.invoke("first", { n: 1 }), bridge.invoke("second", { n: 2 })];
      let installed = false;
      setTimeout(() => {
        installed = true;
        ipc = (m) => {
          order.push(m.cmd);
          bridge.runCallback(m.callback, m.cmd + " delivered");
        };
      }, 300);
      const results = await Promise.all(calls);
      const third = await bridge.invoke("third");
      return { results, order, third, deliveredAfterInstall: installed };
    },

    // The injected objects as a page sees them.
    async surface() {
      const desc = (o, k) => {
        const d = Object.getOwnPropertyDescriptor(o, k);
        return d ? { writable: d.writable, enumerable: d.enumerable, configurable: d.configurable,
                     type: typeof d.value } : null;
      };
      const windowProps = {};
      for (const k of ["__LUMORA_DESKTOP__", "__LUMORA_BRIDGE__", "__LUMORA_EVENTS__", "ipc"]) {
        windowProps[k] = desc(window, k);
      }
      const members = {};
      for (const k of Object.getOwnPropertyNames(B)) members[k] = desc(B, k);
      const f = document.createElement("iframe");
      f.src = "/blank.html";
      await new Promise((r) => { f.onload = r; document.body.append(f); });
      const functions = [B.invoke, B.postMessage, B.ipc, B.transformCallback, B.unregisterCallback,
                         B.runCallback, B.convertFileSrc, window.ipc.postMessage,
                         window.__LUMORA_EVENTS__.unregisterListener];
      const keyLike = /["'`][0-9a-zA-Z.:+=^!/*?&<>()[\]{}@%$#-]{20}["'`]/;
      B.invoke = null;  // not strict: ignored, not thrown
      const id = B.transformCallback(() => {});
      let unknownRun = "ok";
      try { B.runCallback(12345, "late reply"); } catch (e) { unknownRun = String(e); }
      return {
        desktop: window.__LUMORA_DESKTOP__,
        windowProps, members,
        enumerable: Object.keys(B),
        stillInvoke: typeof B.invoke,
        routing: B.routing, routingFrozen: Object.isFrozen(B.routing),
        ipcFrozen: Object.isFrozen(B.ipc), channelFrozen: Object.isFrozen(window.ipc),
        channel: Object.keys(window.ipc),
        metadata: B.metadata, path: B.plugins.path,
        events: Object.getOwnPropertyNames(window.__LUMORA_EVENTS__),
        callbacksIsMap: B.callbacks instanceof Map, registered: B.callbacks.has(id),
        idIsU32: Number.isInteger(id) && id >= 0 && id <= 0xffffffff,
        convert: [B.convertFileSrc("a b/c#d"), B.convertFileSrc("plugin:opener|open_url", "ipc")],
        unknownRun,
        keyInSources: functions.filter((fn) => keyLike.test(String(fn))).length,
        frameHasBridge: "__LUMORA_BRIDGE__" in f.contentWindow || "__LUMORA_DESKTOP__" in f.contentWindow,
      };
    },

    // Several calls under a page policy that blocks the ipc scheme.
    async policy() {
      const blocked = [];
      document.addEventListener("securitypolicyviolation", (e) => blocked.push(e.blockedURI));
      const results = [];
      for (const cmd of ["clear_presence", "plugin:event|listen", "clear_presence"]) {
        results.push({ cmd, ...(await settle(B.invoke(cmd))) });
      }
      // A violation is reported as its own task: let the last one arrive.
      await new Promise((r) => setTimeout(r, 0));
      return { results, blocked: blocked.filter((u) => u.startsWith("ipc")) };
    },
  };

  (async () => {
    if (document.readyState === "loading") {
      await new Promise((r) => document.addEventListener("DOMContentLoaded", r));
    }
    let result;
    try {
      result = await cases[name]();
    } catch (e) {
      result = { crashed: String(e) + "\n" + (e && e.stack) };
    }
    report({ event: "result", case: name, origin: location.origin, seenAtStart: window.seenAtStart || null,
             ...result });
    let n = 0;
    setInterval(() => report({ event: "alive", case: name, n: ++n, ...live }), 250);
  })();
})();
