// The desktop's media player reads the page's Media Session from here. WebKit
// would publish a second, inert player of its own for the same session; it
// does so only for a now-playing title that is not empty, so WebKit is handed
// blank metadata while the page keeps seeing its own object.
(function () {
  "use strict";
  const session = navigator.mediaSession;
  if (!session || typeof MediaMetadata !== "function") return;
  const proto = Object.getPrototypeOf(session);
  const own = (o, name) => Object.getOwnPropertyDescriptor(o, name);
  const metadataSlot = own(proto, "metadata");
  const stateSlot = own(proto, "playbackState");
  if (!metadataSlot || !metadataSlot.set || !stateSlot || !stateSlot.set) return;
  const setPositionState = proto.setPositionState;
  const setActionHandler = proto.setActionHandler;
  // Reports go through the bridge, as the program's own media_report, which
  // only the service's documents may send; taken now, before the page runs.
  const bridge = window.__LUMORA_BRIDGE__;
  const invoke = location.origin === __LUMORA_SERVICE_ORIGIN__ && bridge && bridge.invoke;
  const post = invoke ? (state) => invoke("media_report", state).catch(() => {}) : null;

  let pageMetadata = null;
  let position = null;
  let positionSerial = 0;
  const handlers = new Map();
  const elements = new Set();
  let pending = false;

  const text = (v) => {
    const s = typeof v === "string" ? v : "";
    return typeof s.toWellFormed === "function" ? s.toWellFormed() : s;
  };
  const absolute = (src) => {
    try { return new URL(String(src), document.baseURI).href; } catch { return ""; }
  };
  const number = (v) => (v === Infinity ? "Infinity" : v);

  // Artwork on another origin (a CDN) is read here, by the page, and
  // reported as a data: URL. The desktop process is not sandboxed and
  // fetches covers only from the service's own origin: what else may be read
  // is for the page's own rules to decide (its CORS and CSP, WebKit's blocked
  // ports, the web process's sandbox), not for the desktop process.
  const pageFetch = typeof window.fetch === "function" ? window.fetch.bind(window) : null;
  const maxCoverBytes = __LUMORA_COVER_BYTES__;
  let cover = null;  // { src, data }: the other origin's artwork read last; data "" while read or when it failed

  // The largest area a "sizes" list names, as the desktop process chooses.
  const area = (sizes) => {
    let best = 0;
    for (const one of sizes.split(" ")) {
      if (one === "any") return Infinity;
      const m = /^(\d+)[xX](\d+)$/.exec(one);
      if (m) best = Math.max(best, Number(m[1]) * Number(m[2]));
    }
    return best;
  };
  const usable = (src) => /^https?:/.test(src) || src.startsWith("data:image/");
  const elsewhere = (src) => {
    try { return /^https?:/.test(src) && new URL(src).origin !== location.origin; } catch { return false; }
  };

  // The image at src as a data: URL, read under the page's CORS; fails past
  // maxCoverBytes or for what is not served as an image.
  async function readCover(src) {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), 30000);
    try {
      const response = await pageFetch(src, { mode: "cors", credentials: "omit", signal: abort.signal });
      const type = (response.headers.get("Content-Type") || "").split(";")[0].trim().toLowerCase();
      if (!response.ok || !/^image\/[a-z0-9.+-]{1,90}$/.test(type)) throw new Error("not an image");
      if (Number(response.headers.get("Content-Length")) > maxCoverBytes) throw new Error("too large");
      const reader = response.body.getReader();
      const chunks = [];
      let size = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        size += value.byteLength;
        if (size > maxCoverBytes) {
          reader.cancel();
          throw new Error("too large");
        }
        chunks.push(value);
      }
      return await new Promise((resolve, reject) => {
        const file = new FileReader();
        file.onload = () => resolve(file.result);
        file.onerror = () => reject(file.error);
        file.readAsDataURL(new Blob(chunks, { type }));
      });
    } finally {
      clearTimeout(timer);
    }
  }

  // The artwork list to report: the page's own entries with another
  // origin's left out, but for the largest of all (which the desktop
  // process would choose), once the page has read it.
  function artworkOf(list) {
    const artwork = [];
    let best = null;
    for (const a of list) {
      const entry = { src: absolute(a.src), sizes: text(a.sizes), type: text(a.type) };
      if (!usable(entry.src)) continue;
      artwork.push(entry);
      if (!best || area(entry.sizes) > area(best.sizes)) best = entry;
    }
    if (best && elsewhere(best.src) && pageFetch && (!cover || cover.src !== best.src)) {
      const src = best.src;
      cover = { src, data: "" };
      readCover(src).then((data) => {
        if (cover && cover.src === src && typeof data === "string" && data.startsWith("data:image/")) {
          cover.data = data;
          report();
        }
      }, () => { /* no cover: the page may not read it */ });
    }
    const shown = [];
    for (const entry of artwork) {
      if (!elsewhere(entry.src)) shown.push(entry);
      else if (entry === best && cover && cover.src === entry.src && cover.data)
        shown.push({ src: cover.data, sizes: entry.sizes, type: entry.type });
    }
    return shown;
  }

  function describe() {
    const m = pageMetadata;
    let metadata = null;
    if (m) {
      const artwork = artworkOf(Array.from(m.artwork || []).slice(0, 32));
      metadata = { title: text(m.title), artist: text(m.artist), album: text(m.album), artwork };
    }
    let media = "none";
    for (const e of elements) {
      if (!e.paused && !e.ended) media = "playing";
      else if (media === "none" && e.currentTime > 0 && !e.ended) media = "paused";
    }
    return {
      metadata, playbackState: stateSlot.get.call(session), elements: media,
      position: position && { duration: number(position.duration), position: position.position,
                              playbackRate: position.playbackRate },
      positionSerial,
      actions: Array.from(handlers.keys()),
    };
  }

  function report() {
    if (!post || pending) return;
    pending = true;
    queueMicrotask(() => {
      pending = false;
      try { post(describe()); } catch { /* a page that broke its own objects */ }
    });
  }

  // Blank from the start: without metadata WebKit takes the document's title.
  metadataSlot.set.call(session, new MediaMetadata());
  Object.defineProperty(proto, "metadata", {
    configurable: true, enumerable: metadataSlot.enumerable,
    get() { return this === session ? pageMetadata : metadataSlot.get.call(this); },
    set(value) {
      if (this !== session) {
        metadataSlot.set.call(this, value);
        return;
      }
      if (value !== null && value !== undefined && !(value instanceof MediaMetadata)) {
        metadataSlot.set.call(this, value);  // throws the engine's own TypeError
        return;
      }
      pageMetadata = value || null;
      report();
    },
  });
  // Changes to the page's object in place.
  for (const name of ["title", "artist", "album", "artwork"]) {
    const slot = own(MediaMetadata.prototype, name);
    if (!slot || !slot.set) continue;
    Object.defineProperty(MediaMetadata.prototype, name, {
      configurable: true, enumerable: slot.enumerable, get: slot.get,
      set(value) {
        slot.set.call(this, value);
        if (this === pageMetadata) report();
      },
    });
  }
  Object.defineProperty(proto, "playbackState", {
    configurable: true, enumerable: stateSlot.enumerable, get: stateSlot.get,
    set(value) {
      stateSlot.set.call(this, value);
      if (this === session) report();
    },
  });
  if (typeof setPositionState === "function") {
    proto.setPositionState = function (state) {
      const result = setPositionState.apply(this, arguments);
      if (this === session) {
        position = state ? { duration: state.duration, position: state.position || 0,
                             playbackRate: state.playbackRate === undefined ? 1 : state.playbackRate } : null;
        positionSerial = (positionSerial + 1) >>> 0;
        report();
      }
      return result;
    };
  }
  if (typeof setActionHandler === "function") {
    proto.setActionHandler = function (action, handler) {
      const result = setActionHandler.apply(this, arguments);
      if (this === session) {
        if (typeof handler === "function") handlers.set(String(action), handler);
        else handlers.delete(String(action));
        report();
      }
      return result;
    };
  }

  const seen = (event) => {
    if (event.target instanceof HTMLMediaElement) {
      elements.add(event.target);
      report();
    }
  };
  for (const type of ["play", "playing", "pause", "ended", "emptied"])
    document.addEventListener(type, seen, true);

  // The player's methods call the page's own handlers; calling this does
  // nothing a page could not do itself.
  Object.defineProperty(window, "__LUMORA_MEDIA__", {
    value: Object.freeze({
      act(action, details) {
        const handler = handlers.get(action);
        if (!handler) return false;
        handler.call(session, Object.assign({}, details, { action }));
        return true;
      },
    }),
    writable: false, configurable: false, enumerable: false,
  });
  report();
})();
