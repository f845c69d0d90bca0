// Which pages may show notifications: the service and our local page.
#pragma once

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace lumora {
struct ShellConfig;
// Grants notifications to the service origin and the local asset origin up
// front, and refuses every other origin's request without a prompt. GUI thread.
void allow_page_notifications(WebKitWebContext* context, WebKitWebView* view, const ShellConfig& config);
}  // namespace lumora
