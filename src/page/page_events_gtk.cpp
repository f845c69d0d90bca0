#include "page/page_events_gtk.h"

#include <webkit2/webkit2.h>

#include "app/app_gtk.h"

namespace lumora {

void send_page_event(App& app, std::string_view id) {
  auto send = [&app, script = page_event_script(id)] {
    WebKitWebView* view = app.main_webview();
    if (!view) return;
    // Nobody waits for the script or reads its result; errors stay in the page.
    webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  };
  run_on_gui(std::move(send));
}

}  // namespace lumora
