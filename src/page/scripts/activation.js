// Runs in a script world of its own in every frame: the page can neither see
// nor call it, nor forge what it reports. It tells the program which
// document a real press landed in, and when that document is handling it:
// the press's own task, the release's and the click's.
(() => {
  'use strict';
  const report = (message) => window.webkit.messageHandlers.activation.postMessage(message);
  const modifiers = new Set(['Alt', 'AltGraph', 'CapsLock', 'Control', 'Fn', 'Hyper', 'Meta', 'NumLock', 'OS',
    'ScrollLock', 'Shift', 'Super']);
  const landed = (event) => {
    if (!event.isTrusted) return;
    if (event.type === 'keydown' && (event.repeat || modifiers.has(event.key))) return;
    report(location.origin);
    // After every listener of this event and their microtasks.
    setTimeout(() => report(''), 0);
  };
  // Capture on the window, added before any script of the page: first to run.
  for (const type of ['pointerdown', 'mousedown', 'touchstart', 'keydown', 'pointerup', 'mouseup', 'touchend', 'click'])
    addEventListener(type, landed, true);
})();
