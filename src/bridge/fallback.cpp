// The fallback transport: a JSON message posted to the "ipc" script message
// handler, answered by calling runCallback in the page.
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include "app.h"
#include "bridge/glue.h"
#include "bridge/ipc_request.h"

namespace lumora::bridge {

namespace {

// The handler reports no sender: the caller is the web view that this
// content manager serves.
WebKitWebView* view_of(App& app, WebKitUserContentManager* content) {
  WebKitWebView* view = app.main_webview();
  return view && webkit_web_view_get_user_content_manager(view) == content ? view : nullptr;
}

CallOrigin origin_of_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  auto url = Url::parse(uri ? uri : "");
  if (!url) return {CallOrigin::Kind::Remote, std::nullopt};
  if (auto origin = Url::parse(url->origin())) return call_origin_of(*origin);
  // An opaque origin: the page URL itself, which no remote grant matches.
  return call_origin_of(*url);
}

Responder responder_for(WebKitWebView* view, uint32_t callback, uint32_t error) {
  struct OneShot {
    OneShot(WebKitWebView* v, uint32_t c, uint32_t e) : view(WEBKIT_WEB_VIEW(g_object_ref(v))), callback(c), error(e) {}
    OneShot(const OneShot&) = delete;
    ~OneShot() { g_object_unref(view); }
    WebKitWebView* view;
    uint32_t callback, error;
    bool answered = false;
  };
  auto state = std::make_shared<OneShot>(view, callback, error);
  return [state](Reply reply) {
    auto answer = [state, reply = std::move(reply)] {
      if (state->answered) return;
      state->answered = true;
      std::string script = run_callback_script(state->callback, state->error, reply);
      webkit_web_view_evaluate_javascript(state->view, script.c_str(), gssize(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    };
    run_on_gui(std::move(answer));
  };
}

void on_message(WebKitUserContentManager* content, WebKitJavascriptResult* message, gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (!jsc_value_is_string(value)) return;
  g_autofree char* text = jsc_value_to_string(value);
  // A message without command and ids cannot be answered.
  auto call = parse_fallback(text);
  if (!call) return;
  if (!key_accepted(call->cmd, call->key.value_or(""))) return;

  WebKitWebView* view = view_of(bridge->app, content);
  if (!view) return;
  Responder responder = responder_for(view, call->callback, call->error);
  if (auto refused =
          refusal(bridge->table, call->cmd, window_label_of(view), webview_label_of(view), origin_of_page(view)))
    return responder(*refused);
  run_command(bridge->app, call->cmd, Payload{std::move(call->payload)}, responder);
}

}  // namespace

void register_fallback(WebKitUserContentManager* content, Bridge& bridge) {
  g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(on_message), &bridge);
  webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);
}

}  // namespace lumora::bridge
