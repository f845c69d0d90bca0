// WebKit's side of page_dialogs.h for the main web view.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace lumora {
struct ShellConfig;
// GUI thread, once; config outlives the view.
void guard_page_dialogs(WebKitWebView* view, const ShellConfig& config);
}  // namespace lumora
