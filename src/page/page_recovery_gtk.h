// Keeps the window useful when its page cannot be shown: a failed main-frame
// load gets a page of ours that retries, and a crashed web process reloads.
#pragma once
#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace lumora {
// Watches view for the rest of its life. start_uri is loaded when a crash
// leaves nothing to reload; on_crash runs at each crash of the web process
// (the page that reported what plays is gone). GUI thread.
void watch_page_failures(WebKitWebView* view, std::string start_uri, std::function<void()> on_crash);
}  // namespace lumora
