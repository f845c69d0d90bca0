// The fallback transport: a JSON message posted to the "ipc" script message
// handler, answered by calling runCallback in the page.
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include "app/app_gtk.h"
#include "bridge/commands_gtk.h"
#include "bridge/ipc_request.h"
#include "bridge/transports_gtk.h"
#include "platform/gobject_ptr_gtk.h"

namespace lumora::bridge {

namespace {

// The handler reports no sender: the caller is the web view that this
// content manager serves.
WebKitWebView* view_of(App& app, WebKitUserContentManager* content) {
  // The result is null when there is no main web view yet or when the message came through another
  // content manager. on_message passes that null on to labels_of.
  WebKitWebView* view = app.main_webview();
  return view && webkit_web_view_get_user_content_manager(view) == content ? view : nullptr;
}

// A failed evaluation is only logged. The reply is not sent again, because the responder marked
// itself answered before it started the script.
void reply_delivered(GObject* view, GAsyncResult* result, gpointer) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) g_debug("a reply through the message handler did not reach the page: %s", error->message);
}

// Copies of the returned responder share one OneShot, so the first reply wins and later ones are
// dropped. The state holds its own reference to the view, which keeps the view alive until the
// last copy is gone. The answered flag is read and set only inside the closure given to
// run_on_gui, not where the reply is produced.
Responder responder_for(WebKitWebView* view, uint32_t callback, uint32_t error) {
  struct OneShot {
    GObjectPtr<WebKitWebView> view;
    uint32_t callback, error;
    bool answered = false;
  };
  auto state = std::make_shared<OneShot>(OneShot{GObjectPtr<WebKitWebView>::ref(view), callback, error});
  return [state](Reply reply) {
    auto answer = [state, reply = std::move(reply)] {
      if (state->answered) return;
      state->answered = true;
      std::string script = run_callback_script(state->callback, state->error, reply);
      // The null world name selects the default script world, the one the page's own scripts run
      // in, so runCallback can be found there.
      webkit_web_view_evaluate_javascript(state->view.get(), script.c_str(), gssize(script.size()), nullptr, nullptr,
                                          nullptr, reply_delivered, nullptr);
    };
    run_on_gui(std::move(answer));
  };
}

void on_message(WebKitUserContentManager* content, WebKitJavascriptResult* message, gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  // A message that is not a string leaves text null, and the call then carries nullopt. The
  // string_view in call borrows this buffer, so text has to live until decide_call has returned.
  g_autofree char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  WebKitWebView* view = view_of(bridge->app, content);
  const MessageCall call{text ? std::optional<std::string_view>(text) : std::nullopt};
  CallVerdict verdict = decide_call(call, labels_of(view), invoke_key(), bridge->table);
  switch (verdict.kind) {
    case CallVerdict::Kind::Drop:
    case CallVerdict::Kind::Malformed:  // the scheme's kind; a message never gets it
      return;
    case CallVerdict::Kind::WrongKey: return report_wrong_key(verdict.cmd);
    case CallVerdict::Kind::Refused:
      // A refusal takes the same one-shot path as a command's reply, but the responder is called
      // right here and no command runs.
      return responder_for(view, verdict.callback, verdict.error)(std::move(verdict.reply));
    case CallVerdict::Kind::Run:
      return run_command(bridge->app, verdict.cmd, verdict.payload,
                         responder_for(view, verdict.callback, verdict.error));
  }
}

}  // namespace

void register_fallback(WebKitUserContentManager* content, Bridge& bridge) {
  // Connecting before registering means no message can arrive without a listener. The detail after
  // the colons must stay equal to kMessageHandler. The signal keeps a bare pointer to bridge, so
  // bridge has to outlive the connection.
  g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(on_message), &bridge);
  if (!webkit_user_content_manager_register_script_message_handler(content, kMessageHandler))
    g_debug("the \"%s\" message handler was already registered; the fallback transport is not ours", kMessageHandler);
}

}  // namespace lumora::bridge
