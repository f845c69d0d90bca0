// Page bridge round trip: invoke() to a settled promise, against a bare
// custom-scheme POST answered at once, in the same web view and run. A
// fourth measure posts the bridge's request to the ipc scheme by hand: it
// splits what the page's call layer costs from what the handler costs.
// Needs a display; bench/bridge_roundtrip.py runs it under a private Xvfb.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app_gtk.h"
#include "app/config.h"
#include "bridge/bridge_state_gtk.h"
#include "bridge/install_bridge_gtk.h"
#include "presence/presence.h"

namespace {

// Each sample is a batch's mean time per call, taken after 50 untimed warm-up calls. With 500 runs
// in batches of 25 there are 20 samples, so the median is sorted index 10 and p95 is index 19, the
// slowest batch. A last batch is never cut short: 10 runs in batches of 25 still make 25 calls.
constexpr const char* kPage = R"(<!doctype html><meta charset="utf-8"><title>bench</title>
<script>
// performance.now() is coarse (1 ms): time batches of sequential calls,
// long enough that a tick is a small part of one.
async function measure(label, once, runs, batch) {
  for (let i = 0; i < 50; ++i) await once();
  const perCall = [];
  for (let done = 0; done < runs; done += batch) {
    const t0 = performance.now();
    for (let i = 0; i < batch; ++i) await once();
    perCall.push((performance.now() - t0) / batch);
  }
  perCall.sort((a, b) => a - b);
  const at = (p) => perCall[Math.min(perCall.length - 1, Math.floor(p * perCall.length))];
  return { label, runs, batch, median: at(0.5), p95: at(0.95), mean: perCall.reduce((a, b) => a + b) / perCall.length };
}
const bridgeCall = () => window.__LUMORA_BRIDGE__.invoke('clear_presence');
const bareCall = () => fetch('bare://localhost/x', { method: 'POST', body: '{}' }).then((r) => r.text());
// The bare POST carrying what the bridge's protocol carries (its request
// headers, a header and JSON read back): the engine's floor for that protocol.
const headers = { 'Content-Type': 'application/json', 'Lumora-Callback': '1', 'Lumora-Error': '2',
                  'Lumora-Invoke-Key': 'k'.repeat(40) };
const headersCall = () => fetch('bare://localhost/h', { method: 'POST', body: '{}', headers }).then((r) => {
  r.headers.get('Lumora-Response');
  r.headers.get('Content-Type');
  return r.json();
});
// The bench hands the page the process's key; a real page never sees it.
let directHeaders = null;
const directCall = () => fetch('ipc://localhost/clear_presence', { method: 'POST', body: '{}', headers: directHeaders }).then((r) => {
  r.headers.get('Lumora-Response');
  r.headers.get('Content-Type');
  return r.json();
});
async function run(runs, batch) {
  // Alternate rounds so both see the same machine load.
  const out = [];
  for (let round = 0; round < 3; ++round) {
    out.push({ round, ...await measure('bare', bareCall, runs, batch) });
    out.push({ round, ...await measure('bridge', bridgeCall, runs, batch) });
    out.push({ round, ...await measure('headers', headersCall, runs, batch) });
    out.push({ round, ...await measure('direct', directCall, runs, batch) });
  }
  return JSON.stringify(out);
}
</script>)";

// Answers on the GUI thread with no work of its own, so bare and headers time the engine's scheme
// path alone.
void on_bare(WebKitURISchemeRequest* request, gpointer) {
  // Static because the stream reads these bytes in place, possibly after this function returns.
  // The length leaves out the closing NUL: 5 - 1 = 4 bytes.
  static const char body[] = "null";
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(body, sizeof body - 1, nullptr);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, sizeof body - 1);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "application/json");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  // Only headersCall asks for /h. A cross-origin script can read Lumora-Response only if it is
  // exposed; Content-Type is readable anyway.
  if (g_str_equal(webkit_uri_scheme_request_get_path(request), "/h")) {
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Lumora-Response");
    soup_message_headers_append(headers, "Lumora-Response", "ok");
  }
  // The response takes ownership of the headers, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

// Defaults give 20 samples per measure. Four measures over three rounds, each with its 50 warm-up
// calls, make 6600 calls.
int runs = 500;
int batch = 25;

// Runs once the promise from run() settles. A rejection, such as one failed fetch in any round,
// arrives as a null value with error set and ends the bench with status 1.
void on_done(GObject* view, GAsyncResult* result, gpointer) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    std::fprintf(stderr, "bench failed: %s\n", error->message);
    std::exit(1);
  }
  // run() already returns JSON text, so converting the value to a string adds no further quoting.
  g_autofree char* json = jsc_value_to_string(value);
  std::printf("%s\n", json);
  std::fflush(stdout);
  gtk_main_quit();
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // The signal also fires for earlier load stages, when the page's functions may not be defined
  // yet.
  if (event != WEBKIT_LOAD_FINISHED) return;
  // The text becomes the body of an async function, which is why it may use await and return. The
  // key comes after the spread so that it replaces the placeholder of 40 k's.
  g_autofree char* body =
      g_strdup_printf("directHeaders = { ...headers, 'Lumora-Invoke-Key': '%s' }; return await run(%d, %d);",
                      lumora::bridge::invoke_key().c_str(), runs, batch);
  // The null world name means the page's own script world, where run() and directHeaders live; -1
  // marks the body as NUL-terminated.
  webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr, nullptr, on_done, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, so the lower bounds matter: a batch of 0 would never
  // advance the loop in measure().
  if (argc > 1) runs = std::max(10, std::atoi(argv[1]));
  if (argc > 2) batch = std::max(1, std::atoi(argv[2]));
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bench_bridge_roundtrip needs a display (run bench/bridge_roundtrip.py)\n");
    return 2;
  }
  // The constructor records the current thread as the GUI thread, so the app must be built on the
  // thread that calls gtk_main.
  static lumora::App app(lumora::build_shell_config(), argc, argv);
  // The real bridge and clear_presence on a queue nobody reads (requests
  // to it are dropped): the cost measured is the bridge's, not Discord's.
  auto queue = std::make_shared<lumora::RequestQueue>();
  queue->close_receiver();
  // App::presence() is fatal while nothing is set, so this comes before the page can call a
  // command.
  app.set_presence(std::make_shared<lumora::Presence>(queue));

  g_autoptr(WebKitWebContext) context = webkit_web_context_new_ephemeral();
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  lumora::install_bridge(app, context, content);
  webkit_web_context_register_uri_scheme(context, "bare", on_bare, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Lets the page, itself on another scheme, fetch from bare: it counts as secure and accepts
  // cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_set_data(G_OBJECT(window), lumora::kLabelKey, const_cast<char*>("main"));
  // The context and content manager can be set only at construction. They must be the ones given
  // to install_bridge and the bare scheme, or the page would find neither.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_set_data(G_OBJECT(view), lumora::kLabelKey, const_cast<char*>("main"));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  app.set_main_window(GTK_WINDOW(window), view);
  // Connected before the load starts, so the finished event cannot be missed.
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  // The local origin: a local caller, granted the program's commands.
  webkit_web_view_load_html(view, kPage, "lumora-app://localhost/bench.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
