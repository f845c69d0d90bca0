// Clicks on links that ask for a new window (and Ctrl- or Shift-clicks) are
// cancelled and handed to the opener's page command. No page is granted that
// command, so they open nothing; the call stays because the page sees its
// refusal, and it is how such links have always behaved here.
(function () {
  'use strict';
  const invoke = window.__LUMORA_BRIDGE__.invoke;
  const openable = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => (node.nodeName || '').toUpperCase() === 'A');
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!openable.includes(url.protocol)) return;
    event.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href });
  });
})();
