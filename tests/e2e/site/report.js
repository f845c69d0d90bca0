// report(obj): tells the test service what this page saw. Tests wait on these
// records. keepalive lets a report made just before a navigation arrive.
(function () {
  // The test service on 127.0.0.1, at the port this script came from (the
  // program under test is built for one port; pages from other hosts report there too).
  const port = new URL(document.currentScript.src).port;
  const endpoint = window.REPORT_TO || `http://127.0.0.1:${port}/record`;
  window.report = function (obj) {
    // text/plain keeps the request simple: no CORS preflight from other origins.
    return fetch(endpoint, {
      method: "POST",
      body: JSON.stringify(obj),
      headers: { "Content-Type": "text/plain" },
      keepalive: true,
      mode: "cors",
    }).catch(() => {});
  };
})();
