// The page's window.print() asks the program through the bridge, which
// knows the calling document. The engine's own print names no caller, so
// the program refuses it: a frame of another origin gets no dialog, and
// the service gets one per press of the user's.
(function () {
  "use strict";
  const bridge = window.__LUMORA_BRIDGE__;
  const invoke = bridge && bridge.invoke;
  if (typeof invoke !== "function") return;
  Object.defineProperty(window, "print", {
    value: function print() {
      invoke("print_page").catch(() => {});
    },
    writable: true, configurable: true, enumerable: true,
  });
})();
