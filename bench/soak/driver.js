// The soak's listener: added to the demo player's page, it asks the bench
// service what to do next and makes the bridge calls of a day of listening
// (presence for each position and track, clear_presence for pauses).
(function () {
  "use strict";
  const bridge = window.__LUMORA_BRIDGE__;
  const LANES = 4;
  let seq = 0;
  // The tray's events since the last report.
  let events = 0;
  window.addEventListener("lumora-desktop", () => ++events);

  function call() {
    const k = seq++;
    if (k % 10 === 9) return bridge.invoke("clear_presence");
    // A new track every 16 calls; the position moves in between.
    const playing = { title: `Faixa ${k >> 4}`, artist: `Artista ${(k >> 4) % 97}`, cover: null,
                      duration: 200, position: (k & 15) * 12, playing: true };
    return bridge.invoke("presence", { playing });
  }

  async function batch(n) {
    let started = 0;
    let errors = 0;
    const lane = async () => {
      while (started < n) {
        ++started;
        try {
          await call();
        } catch (e) {
          ++errors;
        }
      }
    };
    await Promise.all(Array.from({ length: LANES }, lane));
    return errors;
  }

  async function ask(report) {
    const r = await fetch("/soak/task", { method: "POST", body: JSON.stringify(report) });
    return r.json();
  }

  async function run() {
    let report = { loaded: true, bridge: !!bridge };
    for (;;) {
      report.events = events;
      events = 0;
      const task = await ask(report);
      if (task.reload) return location.reload();
      if (task.done) return;
      if (task.calls) {
        const errors = await batch(task.calls);
        report = { calls: task.calls, errors };
      } else {
        await new Promise((resolve) => setTimeout(resolve, task.wait || 100));
        report = {};
      }
    }
  }

  run().catch((e) => fetch("/soak/task", { method: "POST", body: JSON.stringify({ failed: String(e) }) }));
})();
