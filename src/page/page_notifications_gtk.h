// Which pages may show notifications (the service and our local page), and
// how they reach the desktop.
#pragma once

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace lumora {
struct ShellConfig;
// Grants notifications to the service origin and the local asset origin up
// front, and refuses every other origin's request without a prompt; shows
// the page's notifications as plain text, as many as PageNoticeGate lets
// through. GUI thread; config outlives the view.
void allow_page_notifications(WebKitWebContext* context, WebKitWebView* view, const ShellConfig& config);
}  // namespace lumora
