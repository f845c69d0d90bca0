// WebKit's side of page_dialogs.h for the main web view.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace lumora {
struct ShellConfig;
// Guards the login and print dialogs of view. GUI thread, once, before the
// view gets input; config outlives the view.
void guard_page_dialogs(WebKitWebView* view, const ShellConfig& config);
}  // namespace lumora
